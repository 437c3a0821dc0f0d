/*
 * Runs an import on a worker thread and passes its progress to another thread through a shared
 * slot. The job is moved into the worker, which imports either the requested paths or the import
 * folder and hands the library back in the outcome. Reports reach the slot through a sink; the
 * slot keeps just the latest one under its mutex, so a slow reader misses those in between. The
 * unpacking and hashing helpers convert the fraction of their own step into one for the whole
 * import before they call the same sink.
 */
#include "rom_manager/import_job.hpp"

#include <algorithm>
#include <utility>

#include "rom_manager/archives.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/import_run.hpp"

namespace velmoria::rom_manager {

SharedImportProgress make_import_progress_slot() {
    auto slot = std::make_shared<ImportProgressSlot>();
    slot->record.label = std::string(PREPARING_IMPORT);
    return slot;
}


void store_import_progress(ImportProgressSlot& slot, ImportProgress report) {
    std::lock_guard lock(slot.mutex);
    std::swap(slot.record, report);
    // The old record is released here, still under the lock; it holds only short texts.
}

ImportProgress load_import_progress(ImportProgressSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.record;
}

// The sink shares ownership of the slot, so the slot lives as long as a copy of the sink does.
// With a null slot, reports are dropped.
ImportProgressSink import_progress_sink(SharedImportProgress slot) {
    return [slot = std::move(slot)](ImportProgress report) {
        if (slot) store_import_progress(*slot, std::move(report));
    };
}

void report_unpack_progress(UnpackProgressState& state, const std::string& label, const std::string& detail,
                            std::optional<float> fraction) {
    float f = state.last;
    if (fraction) {
        // Unpacking fills up to 0.55 of the bar, split evenly between the archives. With count 2
        // and base 0.275, a fraction of 0.5 gives 0.5 * 0.55 / 2 + 0.275 = 0.4125. A report
        // without a fraction repeats the last value, so the bar does not jump.
        f = *fraction * 0.55f / static_cast<float>(std::max<uint64_t>(state.count, 1)) + state.base;
        state.last = f;
    }
    if (state.sink && *state.sink) (*state.sink)(ImportProgress{label, detail, f, false});
}

// The returned function holds a reference, so the state must outlive it.
std::function<void(const std::string&, const std::string&, std::optional<float>)> unpack_progress_shim(
    UnpackProgressState& state) {
    return [&state](const std::string& label, const std::string& detail, std::optional<float> fraction) {
        report_unpack_progress(state, label, detail, fraction);
    };
}

void report_hashing_progress(HashingProgressState& state, std::string_view name, uint64_t done, uint64_t total,
                             float fraction) {
    std::string detail;
    if (total > 0)
        detail = std::string(name) + " \u00b7 " + format_byte_size(std::min(done, total)) + " / " +
                 format_byte_size(total);
    else if (done > 0)
        detail = std::string(name) + " \u00b7 " + format_byte_size(done);
    else
        detail = std::string(name);
    const float f = state.f;
    // Hashing covers 85 percent of what is left after f: from f = 0.6, a fraction of 0.5 gives 0.6
    // + 0.5 * 0.4 * 0.85 = 0.77. The argument order of the clamp also turns a NaN fraction into 0.
    float g = f + std::min(1.0f, std::max(0.0f, fraction)) * ((1.0f - f) * 0.85f);
    g = std::min(1.0f, std::min(0.99f, std::max(0.0f, g)));
    if (state.sink && *state.sink) (*state.sink)(ImportProgress{"Hashing ROM", std::move(detail), g, false});
}

// The context must point to a live HashingProgressState, as the cast cannot check it.
void hashing_progress_shim(void* context, std::string_view name, uint64_t done, uint64_t total, float fraction) {
    report_hashing_progress(*static_cast<HashingProgressState*>(context), name, done, total, fraction);
}

ImportProgress copying_progress() { return ImportProgress{"Copying into library", "", std::nullopt, false}; }

ImportProgress progress_with_detail(ImportProgress report, std::string_view detail) {
    report.detail = std::string(detail);
    return report;
}

std::optional<std::string> utf8_or_none(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

ImportOutcome run_import_job(ImportJob job, std::stop_token stop) {
    ImportSummary summary;
    {
        const ImportProgressSink sink = import_progress_sink(std::move(job.progress));
        // The stages read a flag between their steps; the stop request sets it.
        std::atomic<bool> cancel{false};
        // If a stop was requested before this line, the callback runs at once and the import
        // starts out cancelled. The flag is declared first so that it outlives the callback, whose
        // destructor waits for a call still running on another thread.
        const std::stop_callback on_stop(stop, [&cancel] { cancel.store(true); });
        if (job.request) {
            summary = import_paths(*job.request, job.library, job.data_dir, sink, cancel);
        } else {
            summary = import_from_inbox(job.library, job.data_dir, sink, cancel);
            // An import-folder job never asks the user to classify anything.
            summary.pending_folders.clear();
        }
    }
    // The library comes back after a cancel as well, with what was imported until then. The job
    // gave up its own copy, so the caller has to take it from here.
    return ImportOutcome{std::move(job.library), std::move(summary)};
}

Result<ImportWorker, std::string> start_import_worker(ImportJob job) {
    // The lambda is mutable because it moves the job out of itself, so it can run only once.
    return ImportWorker::start(std::string(IMPORT_THREAD_NAME), [job = std::move(job)](std::stop_token stop) mutable {
        return run_import_job(std::move(job), std::move(stop));
    });
}

}  // namespace velmoria::rom_manager

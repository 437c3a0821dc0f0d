#pragma once
// One import as it crosses the thread boundary: the job handed to the "velmoria-import"
// worker, the progress slot and cancel flag it shares with the UI thread, the summary and
// library it hands back, and the progress mappings every stage reports through.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "rom_manager/import_records.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

// The one record both threads see; the worker replaces it whole, the UI thread copies it.
struct ImportProgressSlot {
    std::mutex mutex;
    ImportProgress record;
};
using SharedImportProgress = std::shared_ptr<ImportProgressSlot>;

// What the shell tells the user when the worker ended without an outcome.
inline constexpr std::string_view IMPORT_WORKER_STOPPED = "Import worker stopped unexpectedly";
inline constexpr std::string_view IMPORT_THREAD_NAME = "velmoria-import";

// A new slot holding "Preparing import".
SharedImportProgress make_import_progress_slot();

struct ImportJob {
    Library library;
    fs::path data_dir;
    std::optional<std::vector<fs::path>> request;  // absent: the import folder
    SharedImportProgress progress;
};

struct ImportOutcome {
    Library library;
    ImportSummary summary;
};

// Replaces the slot's record under its lock. The new record is built before the lock is
// taken and moved in, so no reader can ever see half a report.
void store_import_progress(ImportProgressSlot& slot, ImportProgress report);
// A copy of the slot's record, taken under its lock (the status bar, once per frame).
ImportProgress load_import_progress(ImportProgressSlot& slot);
// The worker's sink: every report goes into the shared slot.
ImportProgressSink import_progress_sink(SharedImportProgress slot);

// Maps an archive's own fraction into the archive band of the import.
struct UnpackProgressState {
    float base = 0.0f;   // where the current archive starts
    uint64_t count = 1;  // archives in the run, at least 1
    float last = 0.0f;   // last fraction forwarded
    const ImportProgressSink* sink = nullptr;
};
void report_unpack_progress(UnpackProgressState& state, const std::string& label, const std::string& detail,
                            std::optional<float> fraction);
// The extractor's callback for the state.
std::function<void(const std::string&, const std::string&, std::optional<float>)> unpack_progress_shim(
    UnpackProgressState& state);

// Maps a fingerprint's fraction into what is left of the current file's share.
struct HashingProgressState {
    float f = 0.0f;  // the fraction of the file being imported
    const ImportProgressSink* sink = nullptr;
};
void report_hashing_progress(HashingProgressState& state, std::string_view name, uint64_t done, uint64_t total,
                             float fraction);
// The fingerprint's callback; `context` is a HashingProgressState.
void hashing_progress_shim(void* context, std::string_view name, uint64_t done, uint64_t total, float fraction);

// "Copying into library", no detail, no fraction.
ImportProgress copying_progress();
ImportProgress progress_with_detail(ImportProgress report, std::string_view detail);
std::optional<std::string> utf8_or_none(std::string_view bytes);

// The body of the "velmoria-import" thread; a stop request cancels it at its next check.
ImportOutcome run_import_job(ImportJob job, std::stop_token stop = {});

// Runs the job on a new "velmoria-import" thread; the task's stop request is the import's
// cancel. Its join() gives the outcome, or an error when the body ended abnormally; the
// shell then keeps its own library and shows IMPORT_WORKER_STOPPED.
using ImportWorker = Task<ImportOutcome>;
Result<ImportWorker, std::string> start_import_worker(ImportJob job);

// The import-folder job: every item of the import folder, one import each. Provided by the
// import-folder module.
ImportSummary import_from_inbox(Library& library, const fs::path& data_dir, const ImportProgressSink& sink,
                                const std::atomic<bool>& cancel);

}  // namespace velmoria::rom_manager

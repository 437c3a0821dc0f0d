/*
 * Loads a game's battery saves into the core and later writes back what changed.
 * register_save_slots fills the core's memory regions and records baselines in their slots;
 * build_save_job compares the regions with those baselines and copies each changed region whole
 * into a job. persist_save_job then works from the job alone, without the core. It reports a
 * failed backup through the shared backup_failed flag, which next_changed_save_file reads when a
 * later job is built.
 */
#include "battery.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/log.hpp"
#include "common/text.hpp"
#include "libretro/core.hpp"
#include "paths.hpp"
#include "rom_manager/title.hpp"

namespace velmoria {

namespace {

std::vector<uint8_t> region_copy(libretro::LoadedCore& core, unsigned id) {
    auto region = libretro::core_memory_region(core, id);
    if (!region) return {};
    return std::vector<uint8_t>(region->data, region->data + region->size);
}

// A view into bytes, not a copy, so the vector must outlive it; zero bytes inside are kept because
// the length is passed.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

fs::path save_file_path(const fs::path& saves_folder, std::string_view game_id, std::string_view save_name,
                        uint8_t memory_id) {
    const std::string name = save_file_stem(save_name) + (memory_id == 0 ? ".srm" : ".rtc");
    return saves_folder / std::string(game_id) / name;
}

Status<SaveReadError> register_save_slots(libretro::LoadedCore& core, const fs::path& saves_folder,
                                          std::string_view game_id, std::string_view save_name) {
    for (uint8_t id : {uint8_t{0}, uint8_t{1}}) {
        SaveFileSlot slot;
        slot.path = save_file_path(saves_folder, game_id, save_name, id);
        slot.memory_id = id;
        auto file = read_whole_file(slot.path);
        if (file) {
            const size_t length = file->size();
            size_t copied = 0;
            if (auto region = libretro::core_memory_region(core, id)) {
                copied = std::min(length, region->size);
                if (copied > 0) std::memcpy(region->data, file->data(), copied);
            }
            if (copied < length) {
                logger("velmoria::battery")->warn("{}: the core took {} of {} bytes", path_text(slot.path), copied, length);
            }
            // Taken from the core rather than the file, so whatever lies beyond a short file is
            // part of the baseline too.
            slot.last_written = region_copy(core, id);
            // Writing the region back would lose the tail of a longer file, so that file is to be
            // moved aside first: 32768 bytes into an 8192-byte region leaves copied at 8192 and
            // sets this.
            slot.backup_pending = copied < length;
        } else if (file.error().kind == IoErrorKind::NotFound) {
            // Without a file, the save RAM as the core set it up becomes the baseline, so a game
            // that never changes it gets no file. The clock gets no baseline here.
            if (id == 0) slot.last_written = region_copy(core, id);
            slot.backup_pending = false;
        } else {
            // Returns before the push below, so the unreadable file gets no slot and no job can
            // overwrite it.
            return make_err(SaveReadError{slot.path, file.error()});
        }
        core.save_slots.push_back(std::move(slot));
    }
    return ok_unit();
}

std::optional<SaveFileData> next_changed_save_file(libretro::LoadedCore& core, size_t& cursor) {
    while (cursor < core.save_slots.size()) {
        // The cursor moves on before the checks, so the next call continues after a returned slot.
        SaveFileSlot& slot = core.save_slots[cursor++];
        if (slot.backup_failed && slot.backup_failed->exchange(false)) {
            // The last job could not keep the old file: keep it next time, and write again.
            slot.backup_pending = true;
            slot.last_written.reset();
        }
        std::vector<uint8_t> now = region_copy(core, slot.memory_id);
        bool unchanged = now.empty();
        if (!unchanged && slot.last_written) {
            const auto& last = *slot.last_written;
            // The size test keeps std::equal from reading past the end of last.
            unchanged = last.size() >= now.size() && std::equal(now.begin(), now.end(), last.begin());
        }
        if (unchanged) continue;
        slot.last_written = now;
        SaveFileData data{slot.path, std::move(now), slot.backup_pending, slot.backup_failed};
        // One backup is enough; if the move fails, backup_failed brings this back.
        slot.backup_pending = false;
        return data;
    }
    return std::nullopt;
}

SaveJob build_save_job(const SaveRequest& request, libretro::LoadedCore& core) {
    SaveJob job;
    size_t cursor = 0;
    while (auto file = next_changed_save_file(core, cursor)) job.files.push_back(std::move(*file));
    if (request.include_state && core.api.serialize_size && core.api.serialize && core.api.unserialize) {
        // A failed state is only logged, so the changed files still reach the job.
        auto state = libretro::serialize_state(core);
        if (state) {
            job.state = SaveStateData{request.game, request.folders, core.library_version, request.save_name,
                                      std::move(*state)};
        } else {
            logger("velmoria::core::emulator")
                ->warn("failed to serialize save state for {}: {}", request.game.title,
                       libretro::core_error_text(state.error()));
        }
    }
    job.title = rom_manager::display_title(request.game.title);
    return job;
}

Status<std::string> persist_save_job(const SaveJob& job) {
    std::optional<std::string> first_error;
    const auto fail = [&](const std::string& text) {
        if (!first_error) first_error = text;
    };
    for (const SaveFileData& file : job.files) {
        struct stat st;
        if (file.keep_backup && ::stat(file.path.c_str(), &st) == 0) {
            auto moved = unique_backup_path(file.path, "old");
            if (!moved) {
                // The write is skipped, so the old file stays in place. The flag makes
                // next_changed_save_file drop its baseline and offer the region again, with a
                // backup.
                if (file.backup_failed) file.backup_failed->store(true);
                fail(moved.error().message);
                continue;
            }
        }
        if (auto written = write_atomic(file.path, as_text(file.bytes)); !written) fail(written.error().message);
    }
    if (job.state) {
        const SaveStateData& s = *job.state;
        if (auto written = s.folders.write_resume_point(s.game, s.save_name, s.core_version, s.bytes); !written) {
            fail(written.error().message);
        }
    }
    if (first_error) return make_err("Could not save " + job.title + ": " + *first_error);
    return ok_unit();
}

// Owns the job, so the title is still there when an exception is turned into an error text.
Status<std::string> save_writer_main(SaveJob job) {
    try {
        return persist_save_job(job);
    } catch (const std::exception& e) {
        return make_err("Could not save " + job.title + ": " + e.what());
    }
}

}  // namespace velmoria

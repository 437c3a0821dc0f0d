/*
 * Checks how import progress is computed and shared, and how a job runs from request to outcome.
 * Progress functions scale the fraction of one step into the whole import and pass the result to a
 * sink, which either records it or replaces the content of a shared slot. A job carries the
 * library, the data folder, the requested paths and such a slot; it is consumed by the run,
 * directly or on a worker, and the outcome hands the library back with a summary.
 */
#include "rom_manager/import_job.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "rom_manager/import_run.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;

namespace {

// The sink captures this object's address, so a Recorder must stay in place and outlive the sinks
// it gives out.
struct Recorder {
    std::vector<ImportProgress> reports;
    ImportProgressSink sink() {
        return [this](ImportProgress p) { reports.push_back(std::move(p)); };
    }
};

TEST(ImportProgress, UnpackMappingScalesIntoTheArchiveBand) {
    Recorder rec;
    const ImportProgressSink sink = rec.sink();
    // The state keeps a pointer to the sink, which therefore has to be a named object that lives
    // as long as the state.
    UnpackProgressState state{0.05f, 4, 0.05f, &sink};
    report_unpack_progress(state, "Unpacking zip", "a.nes", 0.5f);
    // A report without a fraction repeats the last one, so the bar stands still instead of falling
    // back.
    report_unpack_progress(state, "Unpacking zip", "b.nes", std::nullopt);
    ASSERT_EQ(rec.reports.size(), 2u);
    // Half of one archive out of four: 0.5 × 0.55 ÷ 4 = 0.06875, and with the start at 0.05 this
    // gives 0.11875.
    const float expected = 0.5f * 0.55f / 4.0f + 0.05f;
    EXPECT_FLOAT_EQ(*rec.reports[0].fraction, 0.11875f);
    EXPECT_EQ(*rec.reports[0].fraction, expected);
    EXPECT_EQ(*rec.reports[1].fraction, expected);
    EXPECT_EQ(rec.reports[0].label, "Unpacking zip");
    EXPECT_EQ(rec.reports[1].detail, "b.nes");
    EXPECT_FALSE(rec.reports[1].cancelling);
}

TEST(ImportProgress, HashingMappingAndDetails) {
    Recorder rec;
    const ImportProgressSink sink = rec.sink();
    HashingProgressState state{0.75f, &sink};
    // More bytes done than the total, 3 MB of 2 MB, are shown as 2 MB / 2 MB. The finished hash
    // moves the bar from 0.75 to 0.9625.
    report_hashing_progress(state, "big.iso", 3 * 1024 * 1024, 2 * 1024 * 1024, 1.0f);
    EXPECT_FLOAT_EQ(*rec.reports.back().fraction, 0.9625f);
    EXPECT_EQ(rec.reports.back().label, "Hashing ROM");
    EXPECT_EQ(rec.reports.back().detail, "big.iso \u00b7 2 MB / 2 MB");

    state.f = 0.99f;
    // A total of 0 means the size is unknown, so the detail shows the bytes done alone; the
    // fraction does not pass 0.99.
    report_hashing_progress(state, "a.nes", 512, 0, 1.0f);
    EXPECT_EQ(*rec.reports.back().fraction, 0.99f);
    EXPECT_EQ(rec.reports.back().detail, "a.nes \u00b7 512 B");

    state.f = 0.0f;
    // The shim receives the state by address. Zero bytes leave just the name in the detail, and a
    // fraction of -3 is raised to 0.
    hashing_progress_shim(&state, "empty.nes", 0, 0, -3.0f);
    EXPECT_EQ(rec.reports.back().detail, "empty.nes");
    EXPECT_EQ(*rec.reports.back().fraction, 0.0f);
}

TEST(ImportProgress, CopyingDetailAndUtf8) {
    const ImportProgress p = progress_with_detail(copying_progress(), "x.gb");
    EXPECT_EQ(p, (ImportProgress{"Copying into library", "x.gb", std::nullopt, false}));
    EXPECT_EQ(utf8_or_none("caf\xc3\xa9"), "caf\xc3\xa9");
    // In UTF-8 the byte E9 opens a three-byte character, so at the end of the text it is
    // incomplete and the result is empty.
    EXPECT_EQ(utf8_or_none("caf\xe9"), std::nullopt);
}

TEST(ImportProgress, SlotIsReplacedWholeAndSurvivesTheWorker) {
    SharedImportProgress slot = make_import_progress_slot();
    EXPECT_EQ(load_import_progress(*slot).label, "Preparing import");
    {
        // The sink lives in its own scope so that its share of the slot is gone before the use
        // count is compared with 1.
        ImportProgressSink sink = import_progress_sink(slot);
        sink(ImportProgress{"Importing", "a.nes", 0.8f, false});
    }
    EXPECT_EQ(load_import_progress(*slot), (ImportProgress{"Importing", "a.nes", 0.8f, false}));
    EXPECT_EQ(slot.use_count(), 1);
}

TEST(ImportJob, EmptyRequestGivesAnEmptySummary) {
    TempDir data;
    ImportJob job{Library{}, data.path(), std::vector<fs::path>{}, make_import_progress_slot()};
    // The job is moved into the run, so a share of its slot is taken first to read the final
    // progress afterwards.
    const SharedImportProgress slot = job.progress;
    ImportOutcome out = run_import_job(std::move(job));
    EXPECT_EQ(out.summary, ImportSummary{});
    EXPECT_EQ(out.library, Library{});
    EXPECT_EQ(load_import_progress(*slot).label, "Finishing import");
    EXPECT_EQ(load_import_progress(*slot).fraction, 1.0f);
}

TEST(ImportJob, CancelBeforeTheFirstCheckPoint) {
    TempDir data, src;
    test_support::write_file(src / "a.nes", std::string("NES\x1a", 4) + std::string(64, '\0'));
    Library lib;
    // The path does not exist; finding it again in the returned library shows that a cancelled run
    // hands the library back unchanged.
    lib.bios_files.push_back("/nowhere/bios.bin");
    ImportJob job{lib, data.path(), std::vector<fs::path>{src / "a.nes", src.path()}, make_import_progress_slot()};
    std::stop_source stop;
    // Stopping before the run starts makes the outcome independent of timing: the very first check
    // already sees the request, and not even the roms folder is created.
    stop.request_stop();
    ImportOutcome out = run_import_job(std::move(job), stop.get_token());
    EXPECT_TRUE(out.summary.cancelled);
    EXPECT_FALSE(out.summary.notice);
    EXPECT_TRUE(out.summary.pending_folders.empty());
    EXPECT_EQ(out.summary.games, 0u);
    EXPECT_EQ(out.library, lib);
    EXPECT_FALSE(fs::exists(data / "roms"));
}

TEST(ImportJob, ImportFolderJobNeverAsksToClassify) {
    TempDir data;
    // An absent path list is a different request from an empty one: the job then works on the
    // import folder.
    ImportJob job{Library{}, data.path(), std::nullopt, make_import_progress_slot()};
    ImportOutcome out = run_import_job(std::move(job));
    EXPECT_TRUE(out.summary.pending_folders.empty());
}

TEST(ImportJob, WorkerRunsTheJobOnItsOwnThread) {
    TempDir data, src;
    ScopedEnv env("VELMORIA_DATA_DIR", data.path().c_str());
    test_support::write_file(src / "a.nes", std::string("NES\x1a", 4) + std::string(64, '\1'));
    ImportJob job{Library{}, data.path(), std::vector<fs::path>{src / "a.nes"}, make_import_progress_slot()};
    auto worker = start_import_worker(std::move(job));
    ASSERT_TRUE(worker);
    auto outcome = worker->join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->summary.games, 1u);
    ASSERT_EQ(outcome->library.roms.size(), 1u);
    // After the join, either a finished worker or one that no longer counts as started is
    // accepted.
    EXPECT_TRUE(worker->finished() || !worker->started());
}

}  // namespace

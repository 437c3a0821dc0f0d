/*
 * Checks how files are chosen through an external dialog program, zenity or else kdialog. The
 * first tests cover the pure parts: the command lines, the file patterns and the parsing of the
 * program's output. The FakePickers fixture then puts small shell scripts on PATH in place of the
 * real programs, and each script logs its arguments and prints a prepared answer. A request runs
 * on a thread of its own, which hands back one list and then ends, so the tests wait for both with
 * a deadline.
 */
#include "platform/file_dialog.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "rom_manager/systems.hpp"
#include "support/temp_dir.hpp"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The order of the two commands is the order in which they are tried. All extensions share one
// filter, so files of different systems can be chosen together. The two programs want the filter's
// halves in opposite order: zenity takes the name first, kdialog the patterns.
TEST(FilePicker, CommandsCarryOneAnyCaseFilter) {
    const std::string_view exts[] = {"nes", "7z", "gba"};
    const auto commands = file_picker_commands(exts);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"zenity", "--file-selection", "--multiple", "--separator=\n",
                                                     "--file-filter=ROM / BIOS | *.[nN][eE][sS] *.7[zZ] *.[gG][bB][aA]"}));
    EXPECT_EQ(commands[1], (std::vector<std::string>{"kdialog", "--getopenfilename", "--multiple", "--separate-output",
                                                     "", "*.[nN][eE][sS] *.7[zZ] *.[gG][bB][aA]|ROM / BIOS"}));
}

// Each letter becomes a bracket pair of both cases and digits stay as they are, so N64 gives
// *.[nN]64 and matches both .n64 and .N64.
TEST(FilePicker, AnyCasePatterns) {
    EXPECT_EQ(any_case_pattern("nes"), "*.[nN][eE][sS]");
    EXPECT_EQ(any_case_pattern("N64"), "*.[nN]64");
    EXPECT_EQ(any_case_pattern("7z"), "*.7[zZ]");
}

// One path per line, with or without a newline after the last. Spaces and the bar character belong
// to the name, which is why zenity is told to separate by newline instead of its default bar.
TEST(FilePicker, OutputParsing) {
    EXPECT_EQ(parse_picker_output(""), PickedPaths{});
    EXPECT_EQ(parse_picker_output("\n"), PickedPaths{});
    EXPECT_EQ(parse_picker_output("/games/a b.nes\n/games/c|d.sfc\n"),
              (PickedPaths{"/games/a b.nes", "/games/c|d.sfc"}));
    EXPECT_EQ(parse_picker_output("/games/last.gb"), (PickedPaths{"/games/last.gb"}));
    // Anything that is not a full path is no chosen file.
    EXPECT_EQ(parse_picker_output("relative.nes\n\n/games/x.nes\n"), (PickedPaths{"/games/x.nes"}));
}

// Fake pickers first on PATH; each logs its arguments and prints what it is given.
class FakePickers : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(bin); }

    // Writes a script that runs the extra commands first, then appends its name and arguments to
    // the log, one per line, prints the answer and exits with the given status. The answer sits
    // between single quotes, so it must not contain one. The scripts use only the shell's own
    // printf and read, because nothing else can be found on the replaced PATH.
    void add_picker(const std::string& name, const std::string& out, int status, const std::string& before = "") {
        const fs::path script = bin / name;
        write_file(script, "#!/bin/sh\n" + before + "printf '%s\\n' \"" + name + "\" \"$@\" >> '" + log.string() +
                               "'\nprintf '%s' '" + out + "'\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }

    // Only the fake pickers can be found: the real ones may be installed.
    PickedPaths pick() {
        // Declared first so that it is undone last: the picker thread looks programs up while this
        // PATH is in force.
        ScopedEnv path("PATH", bin.c_str());
        std::optional<FileDialogTask> file_dialog;
        open_file_picker(file_dialog, rom_manager::SUPPORTED_EXTENSIONS.list());
        EXPECT_TRUE(file_dialog.has_value());
        if (!file_dialog) return {};
        // The result has two levels. The outer one is empty if the deadline passed, the inner one
        // if the thread ended without a further list.
        auto got = file_dialog->take_for(30s);
        EXPECT_TRUE(got && *got);
        auto after = file_dialog->take_for(30s);  // one list, then the thread is done
        EXPECT_TRUE(after && !*after);
        return got && *got ? std::move(got->value()) : PickedPaths{};
    }

    // No log file means no picker has run, which reads as an empty string.
    std::string calls() const { return fs::exists(log) ? read_file(log) : std::string(); }

    // Must stay above the two paths, whose initialisers use it.
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path log = dir / "calls.log";
};

// Both programs are present here. The answer must keep zenity's order, b before a, and kdialog
// must not be started at all.
TEST_F(FakePickers, ZenityChoiceComesBackInItsOrder) {
    add_picker("zenity", "/games/b.sfc\n/games/a.nes\n", 0);
    add_picker("kdialog", "/never.nes\n", 0);
    EXPECT_EQ(pick(), (PickedPaths{"/games/b.sfc", "/games/a.nes"}));
    const std::string logged = calls();
    // The separator argument is itself a newline and the log adds another, hence the empty line
    // before the filter.
    EXPECT_TRUE(logged.starts_with("zenity\n--file-selection\n--multiple\n--separator=\n\n--file-filter=ROM / BIOS | "))
        << logged;
    EXPECT_NE(logged.find(any_case_pattern(rom_manager::SUPPORTED_EXTENSIONS[0])), std::string::npos);
    EXPECT_EQ(logged.find("kdialog"), std::string::npos);
}

TEST_F(FakePickers, KdialogWhenThereIsNoZenity) {
    add_picker("kdialog", "/games/one.gb\n", 0);
    EXPECT_EQ(pick(), (PickedPaths{"/games/one.gb"}));
    EXPECT_TRUE(calls().starts_with("kdialog\n--getopenfilename\n--multiple\n--separate-output\n\n")) << calls();
}

// The exit status decides, not the output: with 255 the printed path is dropped. Every case still
// delivers a list, which pick() checks, so a caller never waits for an answer that will not come.
TEST_F(FakePickers, CancelFailureAndNoPickerGiveAnEmptyList) {
    add_picker("zenity", "", 1);  // cancelled
    EXPECT_EQ(pick(), PickedPaths{});
    add_picker("zenity", "/games/half.nes\n", 255);  // failed to show
    EXPECT_EQ(pick(), PickedPaths{});
    fs::remove(bin / "zenity");
    EXPECT_EQ(pick(), PickedPaths{});  // neither picker
    add_picker("kdialog", "", 1);
    EXPECT_EQ(pick(), PickedPaths{});
}

TEST_F(FakePickers, OpeningTwiceWhileOpenShowsOneDialog) {
    const fs::path gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // The picker waits on the gate, so it is still open when the second request comes.
    add_picker("zenity", "/games/x.nes\n", 0, "read line < '" + gate.string() + "'\n");
    // Set here because pick() would wait for the answer, and this test must act while the dialog
    // is open.
    ScopedEnv path("PATH", bin.c_str());
    std::optional<FileDialogTask> file_dialog;
    open_file_picker(file_dialog, rom_manager::SUPPORTED_EXTENSIONS.list());
    ASSERT_TRUE(file_dialog);
    open_file_picker(file_dialog, rom_manager::SUPPORTED_EXTENSIONS.list());
    // Nothing is ready yet, as the script is held at the gate.
    EXPECT_FALSE(file_dialog->try_take());
    // Read-write never blocks on a FIFO; the byte waits in it until the picker reads.
    const int gate_fd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate_fd, 0);
    ASSERT_EQ(::write(gate_fd, "go\n", 3), 3);
    // The gate stays open until the list is here. If it were closed before the script opened it,
    // the waiting bytes would be lost and the script would hang.
    auto got = file_dialog->take_for(30s);
    ::close(gate_fd);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(got->value(), (PickedPaths{"/games/x.nes"}));
    auto after = file_dialog->take_for(30s);
    EXPECT_TRUE(after && !*after);
    const std::string logged = calls();
    // The first and last mention are the same one, so a single picker ran for the two requests.
    EXPECT_EQ(logged.find("zenity"), logged.rfind("zenity")) << logged;
}

// The receiver is destroyed before the send, as when the requester goes away with a dialog still
// open. The send returns false and does not throw.
TEST_F(FakePickers, AListForAGoneReceiverIsDropped) {
    add_picker("zenity", "/games/x.nes\n", 0);
    ScopedEnv path("PATH", bin.c_str());
    auto [tx, rx] = make_channel<TaskResult<PickedPaths>>();
    { auto gone = std::move(rx); }
    // What the picker thread does: the list goes nowhere, and nothing fails.
    EXPECT_FALSE(tx.send(pick_files(rom_manager::SUPPORTED_EXTENSIONS.list())));
    // The picker did run, so the false above is about the receiver and not a skipped dialog.
    EXPECT_NE(calls().find("zenity"), std::string::npos);
}

}  // namespace
}  // namespace velmoria

#pragma once
// Child processes: always an argument vector through posix_spawnp, never a shell string.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/io_error.hpp"

namespace velmoria {

struct ProcessCommand {
    std::string program;
    std::vector<std::string> args;  // without the program itself
    bool operator==(const ProcessCommand&) const = default;
};

// Starts a process that is not waited for; its exit is collected later by
// reap_children() so no zombie stays behind.
IoResult<int> spawn_detached(const std::vector<std::string>& argv);
IoResult<int> spawn_detached(const ProcessCommand& command);
// Collects every finished child started by spawn_detached (never blocks).
void reap_children();

// A child whose end is asked about without waiting. Dropping it before it was seen to end
// leaves it to reap_children(), so no zombie stays behind either way.
class WatchedChild {
public:
    explicit WatchedChild(int pid) : pid_(pid) {}
    WatchedChild(WatchedChild&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}
    WatchedChild& operator=(WatchedChild&& other) noexcept;
    WatchedChild(const WatchedChild&) = delete;
    WatchedChild& operator=(const WatchedChild&) = delete;
    ~WatchedChild();

    // None while it runs; then its exit status, -1 when a signal ended it (0 when another
    // waiter collected it first).
    std::optional<int> try_wait();
    int pid() const { return pid_; }

private:
    void hand_over();
    int pid_ = -1;
    std::optional<int> status_;
};
IoResult<WatchedChild> spawn_watched(const std::vector<std::string>& argv);

struct CapturedOutput {
    int exit_status = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};
// Runs to completion with standard input closed, capturing standard output and error. A
// stop request sends the child SIGTERM at once, from the thread that asks.
IoResult<CapturedOutput> run_capture(const std::vector<std::string>& argv, std::stop_token stop = {});

// A child run to completion in `cwd` with exactly the environment `env` ("NAME=value"),
// standard input closed and standard output and error appended to `log`. `pass_fds` hands
// descriptors on under the numbers given ({ours, the child's}); give the child numbers
// above 2 and below every descriptor of ours (a make jobserver's pipe, for one).
struct LoggedCommand {
    std::vector<std::string> argv;
    std::filesystem::path cwd;
    std::vector<std::string> env;
    std::filesystem::path log;
    std::vector<std::pair<int, int>> pass_fds;
};
// The child's exit status (-1 when killed by a signal).
IoResult<int> run_logged(const LoggedCommand& command);

}  // namespace velmoria

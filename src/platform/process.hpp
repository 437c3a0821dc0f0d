#pragma once
// Child processes: always an argument vector through posix_spawnp, never a shell string.
#include <optional>
#include <string>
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

struct CapturedOutput {
    int exit_status = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};
// Runs to completion with standard input closed, capturing standard output and error.
IoResult<CapturedOutput> run_capture(const std::vector<std::string>& argv);

}  // namespace velmoria

#pragma once
// Runs a program to completion (or starts it) for process-level tests.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmoria::test_support {

struct ProgramEnv {
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
};

struct ProgramResult {
    int status = -1;  // exit status; -1 when killed or timed out
    std::string out;
    std::string err;
};

// Runs argv with the environment changes, standard input closed, until it exits
// or the time-out passes (then it is killed and status is -1).
ProgramResult run_program(const std::vector<std::string>& argv, const ProgramEnv& env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A started child whose standard error goes to a file.
struct StartedProgram {
    pid_t pid = -1;
    std::string err_file;
};
StartedProgram start_program(const std::vector<std::string>& argv, const ProgramEnv& env,
                             const std::string& err_file);
// Waits for the child; returns its exit status or -1 (killed, or still running after the time-out).
int wait_program(pid_t pid, std::chrono::milliseconds timeout);

// Polls `cond` every 20 ms until it holds or `limit` passes; its last answer.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit);

// Ends a started program that a failed check left running.
struct KillOnExit {
    pid_t pid;
    ~KillOnExit();
};

}  // namespace velmoria::test_support

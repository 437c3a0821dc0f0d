/*
 * Child processes are forked here, given a changed environment and waited for against a steady
 * clock. run_program collects both output streams through pipes and returns when the child is
 * done, while start_program returns at once and leaves the child to the caller, who ends it
 * through wait_program or KillOnExit. Both replace the child's image through exec_child.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace velmoria::test_support {

namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProgramEnv& env) {
    for (const auto& name : env.unset) unsetenv(name.c_str());
    for (const auto& [k, v] : env.set) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit leaves the exit handlers and stream buffers copied
    // from the test process alone, and the caller sees status 127.
    _exit(127);
}

}  // namespace

int wait_program(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // A child ended by a signal has no exit status and gives -1 too; in both cases it has been
        // reaped by this call.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramEnv& env,
                          std::chrono::milliseconds timeout) {
    // Close-on-exec everywhere: only the dup2'd standard streams reach the program, and a child
    // another thread starts meanwhile cannot hold the pipes open.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        exec_child(argv, env);
    }
    // While the parent held these write ends open, the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return {};
    }
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool out_open = true, err_open = true;
    // Both pipes are drained in one loop, because a child blocked on a full pipe for one stream
    // would never get to finish the other.
    while (out_open || err_open) {
        // poll skips a negative descriptor, so a stream that has ended no longer wakes the loop.
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) <= 0) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    // Ended streams do not mean an ended child, so it gets up to five seconds more to exit. After
    // the SIGKILL above, this wait collects the child and yields -1.
    result.status = wait_program(pid, std::chrono::milliseconds(5000));
    if (result.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return result;
}

StartedProgram start_program(const std::vector<std::string>& argv, const ProgramEnv& env,
                             const std::string& err_file) {
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(devnull, 0);
        int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // When the file cannot be opened, the program keeps the test process's own output streams.
        if (fd >= 0) {
            dup2(fd, 2);
            dup2(fd, 1);
        }
        exec_child(argv, env);
    }
    return StartedProgram{pid, err_file};
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last check catches a condition that came true during the final sleep, and makes cond run
    // at least once even with a zero limit.
    return cond();
}

KillOnExit::~KillOnExit() {
    // Only a child still running is ended: the id of one already waited for may be another
    // program's by now.
    int status = 0;
    // waitpid gives 0 only for a child that is still running; if it has ended, this same call
    // reaps it.
    if (pid <= 0 || waitpid(pid, &status, WNOHANG) != 0) return;
    kill(pid, SIGKILL);
    wait_program(pid, std::chrono::seconds(5));
}

}  // namespace velmoria::test_support

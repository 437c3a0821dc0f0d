/*
 * Starts child processes with posix_spawnp and sees to it that each is waited for. Detached and
 * watched children go through spawn_unwatched; their ids land in the shared g_children list, at
 * once for detached ones and for watched ones when the WatchedChild is dropped before its end was
 * seen. reap_children empties that list, and each such spawn calls it first. run_capture and
 * run_logged wait for their own child instead, so its id never enters the list.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <mutex>

extern char** environ;

namespace velmoria {

namespace {

// Guards g_children, since spawns, drops and reaping may happen on different threads.
std::mutex g_children_mutex;
std::vector<pid_t> g_children;

// Builds the null-terminated pointer array that posix_spawnp takes, for arguments and environment
// alike. The pointers lead into the strings of `argv`, which must outlive the result unchanged.
std::vector<char*> make_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

IoResult<int> spawn_unwatched(const std::vector<std::string>& argv) {
    if (argv.empty()) return make_err(io_error(IoErrorKind::InvalidInput, "empty command"));
    reap_children();
    auto cargv = make_argv(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) return make_err(io_error_from_errno(rc));
    return static_cast<int>(pid);
}

void reap_later(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    g_children.push_back(pid);
}

}  // namespace

IoResult<int> spawn_detached(const std::vector<std::string>& argv) {
    auto pid = spawn_unwatched(argv);
    if (pid) reap_later(*pid);
    return pid;
}

IoResult<WatchedChild> spawn_watched(const std::vector<std::string>& argv) {
    auto pid = spawn_unwatched(argv);
    if (!pid) return make_err(pid.error());
    return WatchedChild(*pid);
}

WatchedChild& WatchedChild::operator=(WatchedChild&& other) noexcept {
    if (this != &other) {
        // The child held so far must be handed over first, or overwriting pid_ would leave it with
        // no one to wait for it.
        hand_over();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

WatchedChild::~WatchedChild() { hand_over(); }

void WatchedChild::hand_over() {
    // A stored status means the child was already collected; its id may belong to another process
    // by now and must not be listed.
    if (pid_ > 0 && !status_) reap_later(pid_);
    pid_ = -1;
}

std::optional<int> WatchedChild::try_wait() {
    // A child can be collected only once, so the stored status answers each later call.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    // Someone else waited for it: nothing is known of how it ended, so nothing is reported.
    if (r < 0) return status_ = 0;
    return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

IoResult<int> spawn_detached(const ProcessCommand& command) {
    std::vector<std::string> argv{command.program};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    return spawn_detached(argv);
}

void reap_children() {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    g_children.erase(std::remove_if(g_children.begin(), g_children.end(),
                                    [](pid_t pid) {
                                        int status = 0;
                                        pid_t r = ::waitpid(pid, &status, WNOHANG);
                                        // ECHILD means there is nothing left to collect under this
                                        // id, so keeping it would only make the list grow.
                                        return r == pid || (r < 0 && errno == ECHILD);
                                    }),
                     g_children.end());
}

IoResult<CapturedOutput> run_capture(const std::vector<std::string>& argv, std::stop_token stop) {
    if (argv.empty()) return make_err(io_error(IoErrorKind::InvalidInput, "empty command"));
    int out_fds[2];
    int err_fds[2];
    // Close-on-exec keeps these descriptors out of this child and of others started meanwhile; the
    // dup2 copies made below lose the flag. A write end left open anywhere, ours included, would
    // keep read from reporting the end of the output.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return make_err(last_io_error());
    if (::pipe2(err_fds, O_CLOEXEC) != 0) {
        IoError e = last_io_error();
        ::close(out_fds[0]);
        ::close(out_fds[1]);
        return make_err(e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_fds[1], 2);
    auto cargv = make_argv(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fds[1]);
    ::close(err_fds[1]);
    if (rc != 0) {
        ::close(out_fds[0]);
        ::close(err_fds[0]);
        return make_err(io_error_from_errno(rc));
    }
    CapturedOutput result;
    // The child is not reaped before the callback is gone, so its id cannot be another's.
    std::optional<std::stop_callback<std::function<void()>>> on_stop;
    // If the stop was requested already, the callback runs right here, on this thread.
    on_stop.emplace(stop, std::function<void()>([pid] { ::kill(pid, SIGTERM); }));
    // Both pipes are drained together so a child that fills one never blocks on it.
    pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    char buf[4096];
    while (open_pipes > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            // poll ignores negative descriptors, so the finished pipe no longer wakes the loop
            // while the other is still open.
            fds[i].fd = -1;
            --open_pipes;
        }
    }
    for (const auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    // Destroying the callback waits for one that is running on another thread, so no signal goes
    // out after the wait below gives the id free.
    on_stop.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

IoResult<int> run_logged(const LoggedCommand& command) {
    if (command.argv.empty()) return make_err(io_error(IoErrorKind::InvalidInput, "empty command"));
    const int log = ::open(command.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return make_err(last_io_error());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    // These are applied in list order, after 0 to 2 are set; a target equal to a later source
    // would replace that source before it is copied.
    for (const auto& [ours, theirs] : command.pass_fds) posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    // The log was opened before this, so a relative log path counts from our folder, not from
    // `cwd`.
    if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
    auto cargv = make_argv(command.argv);
    auto cenv = make_argv(command.env);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(log);
    if (rc != 0) return make_err(io_error_from_errno(rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return make_err(last_io_error());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmoria

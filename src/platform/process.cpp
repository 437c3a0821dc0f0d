#include "platform/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

extern char** environ;

namespace velmoria {

namespace {

std::mutex g_children_mutex;
std::vector<pid_t> g_children;

std::vector<char*> make_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

IoResult<int> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return make_err(io_error(IoErrorKind::InvalidInput, "empty command"));
    reap_children();
    auto cargv = make_argv(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
    if (rc != 0) return make_err(io_error_from_errno(rc));
    std::lock_guard<std::mutex> lock(g_children_mutex);
    g_children.push_back(pid);
    return static_cast<int>(pid);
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
                                        return r == pid || (r < 0 && errno == ECHILD);
                                    }),
                     g_children.end());
}

IoResult<CapturedOutput> run_capture(const std::vector<std::string>& argv) {
    if (argv.empty()) return make_err(io_error(IoErrorKind::InvalidInput, "empty command"));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_err(last_io_error());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    auto cargv = make_argv(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return make_err(io_error_from_errno(rc));
    }
    CapturedOutput result;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void set_current_thread_name(const std::string& name) {
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace velmoria

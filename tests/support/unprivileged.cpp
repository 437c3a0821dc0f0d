/*
 * Runs a test body without root and turns what it recorded into gtest failures. A process that is
 * not root calls the body directly; under root the folders change owner, a forked child drops its
 * privileges and runs the body, and the parent collects the outcome. Child and parent share only a
 * pipe and an exit status: the status tells whether the pipe's bytes are encoded failures or the
 * reason the child could not drop root.
 */
#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace velmoria::test_support {

namespace fs = std::filesystem;

// Only a broken check leaves a record; the result is handed back so that a body can stop early on
// it.
bool Checks::expect(bool held, std::string_view what, std::source_location at) {
    if (!held) add({at.file_name(), static_cast<int>(at.line()), std::string(what)});
    return held;
}

namespace {

// Exit statuses of the child, which the parent reads together with the bytes from the pipe.
constexpr int CHILD_HELD = 0;
constexpr int CHILD_FAILED = 1;
constexpr int CHILD_CANNOT_DROP = 2;

// GTEST_SKIP returns from the function it stands in and so needs a void one; callers must still
// return by themselves.
void skip(const std::string& why) { GTEST_SKIP() << why; }

bool report(const std::vector<Checks::Failure>& failures) {
    for (const auto& f : failures) ADD_FAILURE_AT(f.file.c_str(), f.line) << f.text;
    return failures.empty();
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A pipe may take fewer bytes than offered, so this goes on from where the last write ended. On an
// error it gives up silently, and the parent then has only the exit status and whatever arrived.
void write_all(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Records as NUL-separated triples: file, line, text.
std::string encode(const std::vector<Checks::Failure>& failures) {
    std::string out;
    for (const auto& f : failures) {
        out += f.file;
        out += '\0';
        out += std::to_string(f.line);
        out += '\0';
        out += f.text;
        out += '\0';
    }
    return out;
}

std::vector<Checks::Failure> decode(const std::string& bytes) {
    std::vector<std::string> fields;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        fields.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    std::vector<Checks::Failure> out;
    for (size_t i = 0; i + 2 < fields.size(); i += 3)
        out.push_back({fields[i], std::atoi(fields[i + 1].c_str()), fields[i + 2]});
    return out;
}

std::string chown_tree(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        // lchown changes a symbolic link itself, so a link inside a test folder never hands over
        // its target.
        if (::lchown(folder.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0)
            return errno_text(("chown " + folder.string()).c_str());
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (::lchown(it->path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0)
                return errno_text(("chown " + it->path().string()).c_str());
        }
        if (ec) return "listing " + folder.string() + ": " + ec.message();
    }
    return {};
}

// In the child: become nobody for good, or say why not.
std::string drop_privileges(const std::vector<fs::path>& folders) {
    // Groups go first and the user last: once setuid has given up root, the process may no longer
    // change its groups.
    if (::setgroups(0, nullptr) != 0) return errno_text("setgroups");
    if (::setgid(UNPRIVILEGED_ID) != 0) return errno_text("setgid");
    if (::setuid(UNPRIVILEGED_ID) != 0) return errno_text("setuid");
    if (::setuid(0) == 0) return "root could be regained after setuid";
    // Owning a folder is not enough when a parent folder can't be searched by this user, so access
    // is tried here, before the body could fail for that reason.
    for (const auto& folder : folders)
        if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
            return errno_text(("uid 65534 cannot use " + folder.string()).c_str());
    return {};
}

// Checks made by the body; an exception from it is one more failure, wherever it runs.
Checks run_body(const std::function<void(Checks&)>& body) {
    Checks checks;
    try {
        body(checks);
    } catch (const std::exception& e) {
        checks.add({__FILE__, __LINE__, std::string("body threw: ") + e.what()});
    } catch (...) {
        checks.add({__FILE__, __LINE__, "body threw"});
    }
    return checks;
}

[[noreturn]] void run_child(int out, const std::vector<fs::path>& folders, const std::function<void(Checks&)>& body) {
    if (std::string why = drop_privileges(folders); !why.empty()) {
        write_all(out, why);
        ::_exit(CHILD_CANNOT_DROP);
    }
    const Checks checks = run_body(body);
    write_all(out, encode(checks.failures()));
    ::_exit(checks.failures().empty() ? CHILD_HELD : CHILD_FAILED);
}

}  // namespace

// False means a failed check, a skip or a broken run; the last two have already been reported to
// gtest.
bool run_unprivileged(const std::vector<fs::path>& folders, const std::function<void(Checks&)>& body) {
    if (::geteuid() != 0) return report(run_body(body).failures());
    if (std::string why = chown_tree(folders); !why.empty()) {
        skip("cannot give the test folders to uid 65534 (" + why + ")");
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << errno_text("pipe2");
        return false;
    }
    // Nothing buffered may be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << errno_text("fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], folders, body);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, so read returns 0 once the child's end closes too.
    // Reading comes before waitpid because a child with more output than the pipe holds would
    // block in write and never exit.
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the unprivileged body died from signal " << WTERMSIG(status);
        return false;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == CHILD_CANNOT_DROP) {
        skip("cannot run as uid 65534 (" + bytes + ")");
        return false;
    }
    const auto failures = decode(bytes);
    // Status and records must agree. Status 1 with no records, as after a failed write, falls
    // through to the failure below that names the status.
    if (code == CHILD_HELD && failures.empty()) return true;
    if (code == CHILD_FAILED && !failures.empty()) return report(failures);
    report(failures);
    ADD_FAILURE() << "the unprivileged body ended with status " << code;
    return false;
}

}  // namespace velmoria::test_support

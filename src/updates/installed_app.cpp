/*
 * Decides whether the running program is an AppImage that can be replaced where it lies. The
 * environment only proposes a path; its form, file type, leading bytes and folder permissions must
 * all pass, cheapest first, and any failure gives nothing.
 */
#include "updates/installed_app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/text.hpp"
#include "common/unique_fd.hpp"

namespace velmoria::updates {
namespace {

// The folder's mode must grant this user write access too: root passes access(W_OK) for
// any folder, but a folder made read-only on purpose is not ours to change.
bool folder_writable(const fs::path& dir) {
    if (::access(dir.c_str(), W_OK) != 0) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // One permission class decides, as in the kernel: an owner without the write bit is refused
    // even if others may write.
    if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
    // Any write bit will do here, since access() has already passed; a 0555 folder is still
    // refused to root.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool has_appimage_magic(const fs::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    unsigned char magic[3] = {0, 0, 0};
    ssize_t n;
    do n = ::pread(fd.get(), magic, sizeof magic, 8);
    while (n < 0 && errno == EINTR);
    // A file shorter than 11 bytes yields fewer than three bytes and is refused.
    return n == 3 && magic[0] == 'A' && magic[1] == 'I' && magic[2] == 0x02;
}

}  // namespace

std::optional<fs::path> installed_appimage() {
    const char* env = std::getenv("APPIMAGE");
    if (!env || !*env) return std::nullopt;
    const fs::path file(env);
    if (!file.is_absolute() || !ends_with_ascii_ci(file.filename().string(), ".AppImage")) return std::nullopt;
    struct stat st {};
    // A link is refused because the later rename would replace the link itself, not the file
    // behind it.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!has_appimage_magic(file)) return std::nullopt;
    if (!folder_writable(file.parent_path())) return std::nullopt;
    return file;
}

std::optional<fs::path> installed_package_dir() {
    auto file = installed_appimage();
    if (!file) return std::nullopt;
    return file->parent_path();
}

}  // namespace velmoria::updates

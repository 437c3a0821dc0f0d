#pragma once
// Where the program's folders are, and how files are replaced and set aside safely.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "platform/process.hpp"

namespace velmoria {

namespace fs = std::filesystem;

// Name of the file that marks a development checkout (at the repository root).
inline constexpr std::string_view CHECKOUT_MARKER = ".velmoria-checkout";

// The system calls write_atomic makes, so tests can inject failures.
struct FileOps {
    virtual ~FileOps() = default;
    virtual int rename(const char* from, const char* to);  // 0 or -1 with errno
    virtual int fsync(int fd);
    virtual void sleep_ms(int ms);
};
FileOps& default_file_ops();

fs::path with_file_name_suffix(const fs::path& path, std::string_view suffix);
// A fresh name in the path's folder: ".velmoria-{16 hex digits}.tmp", whatever the path's
// own name, so it never needs more room than the final name.
fs::path temp_sibling_path(const fs::path& path);
inline constexpr std::string_view TEMP_NAME_PREFIX = ".velmoria-";
inline constexpr std::string_view TEMP_NAME_SUFFIX = ".tmp";
// A name temp_sibling_path makes, or the form earlier versions made.
bool is_temp_file_name(std::string_view name);

IoStatus write_atomic(const fs::path& path, std::string_view bytes);
IoStatus write_atomic(const fs::path& path, std::string_view bytes, FileOps& ops);
// The file is the pieces one after another, written without joining them first.
IoStatus write_atomic(const fs::path& path, std::span<const std::string_view> pieces);
IoStatus write_atomic(const fs::path& path, std::span<const std::string_view> pieces, FileOps& ops);

// Moves the file aside to "{name}.{tag}-{secs}" (then "-2", "-3", ...) and returns that name.
IoResult<fs::path> unique_backup_path(const fs::path& path, std::string_view tag);

uint64_t stable_id(const fs::path& path);
uint64_t siphash13(const unsigned char* data, size_t size, uint64_t k0 = 0, uint64_t k1 = 0);
// Lower-case hexadecimal without leading zeros.
std::string id_text(uint64_t id);

std::string sha256_hex(std::string_view bytes);

// The user's roaming application-data folder ($XDG_DATA_HOME or ~/.local/share), if known.
std::optional<fs::path> roaming_data_dir();
fs::path data_dir();
// Whether `exe` lies below $APPDIR: a run from a mounted or unpacked AppImage.
bool running_from_image(const fs::path& exe);
// The working folder when the program runs from a development checkout (never from an image).
std::optional<fs::path> dev_checkout_start_dir();
std::optional<fs::path> find_checkout_resource_dir(const fs::path& start, std::string_view name);
fs::path resource_root(std::string_view name);
std::optional<fs::path> current_exe_path();

// The program that shows a folder in the desktop's file manager.
inline constexpr std::string_view FILE_MANAGER_PROGRAM = "xdg-open";
// Creates a missing folder first (unless its last name has an extension), then starts the
// file manager on its absolute path without waiting. A program that cannot be started is
// an error, logged with its name and why; the child's exit status tells whether it then
// managed.
IoResult<WatchedChild> open_in_file_manager(const fs::path& path);
bool has_visible_entries(const fs::path& path);

// Component-by-component comparison of two paths.
bool same_path_components(const fs::path& a, const fs::path& b);

}  // namespace velmoria

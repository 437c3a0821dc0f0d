/*
 * Runs a libretro core from opening its shared library to closing it again. open_core_library
 * finds and loads the library and resolves its functions, register_callbacks_and_init installs the
 * host's callbacks and starts the core, and load_game_into_core hands over a game, in that order.
 * After the first probing calls, the calls into the core made here run inside a CoreCallScope,
 * which publishes the core to its callbacks through per-thread cells. Failures come back as
 * CoreError values, which core_error_text turns into messages. LoadedCore owns the library handle
 * and the game data lent to the core, and its destructor releases them in an order the core can
 * survive.
 */
#include "libretro/core.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "common/io_error.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "cores/choice.hpp"

namespace velmoria::libretro {

namespace {

// The logger is created on first use, so it does not depend on the order in which static objects
// are initialised.
auto& log() {
    static auto logger = velmoria::logger("velmoria::libretro::core");
    return logger;
}

// Succeeds for anything stat can reach, a directory included, and fails for a dangling link
// because stat follows links. Whether the file is a loadable library is left to dlopen.
bool path_metadata_readable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// An overrun shows when it changes a byte within this distance behind the state.
constexpr size_t STATE_GUARD_BYTES = 4096;

// Not one repeated byte, so a core that fills its state with a constant still shows.
uint8_t state_guard_byte(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 0x3B)); }

}  // namespace

// ---------------------------------------------------------------- errors

CoreError CoreError::not_found(std::string core, fs::path cores_folder) {
    // Each of these factories fills just the fields its kind needs. The meaning of `subject`
    // varies with the kind: the core's name here, the library path for loading errors and the game
    // path for RomLoad. Code that reads it must look at `kind` first.
    CoreError e;
    e.kind = CoreErrorKind::NotFound;
    e.subject = std::move(core);
    e.cores_folder = std::move(cores_folder);
    return e;
}

CoreError CoreError::load_failed(std::string library_path, LoaderError loader) {
    CoreError e;
    e.kind = CoreErrorKind::LoadFailed;
    e.subject = std::move(library_path);
    e.loader = std::move(loader);
    return e;
}

CoreError CoreError::missing_symbol(std::string library_path, std::string symbol) {
    CoreError e;
    e.kind = CoreErrorKind::MissingSymbol;
    e.subject = std::move(library_path);
    e.detail = std::move(symbol);
    return e;
}

CoreError CoreError::api_version(std::string library_path, uint32_t found) {
    CoreError e;
    e.kind = CoreErrorKind::ApiVersion;
    e.subject = std::move(library_path);
    e.found = found;
    e.expected = RETRO_API_VERSION;
    return e;
}

CoreError CoreError::rom_load(std::string game_path, std::string detail) {
    CoreError e;
    e.kind = CoreErrorKind::RomLoad;
    e.subject = std::move(game_path);
    e.detail = std::move(detail);
    return e;
}

// For kinds whose message has no variable part, such as StatesUnsupported.
CoreError CoreError::of(CoreErrorKind kind) {
    CoreError e;
    e.kind = kind;
    return e;
}

// Appends to the sink without clearing it, so a caller can put its own text in front.
void fmt_core_error(const CoreError& e, std::string& sink) {
    switch (e.kind) {
        case CoreErrorKind::NotFound:
            sink += fmt::format("core not found for `{}` — looked in {}", e.subject, path_text(e.cores_folder));
            break;
        case CoreErrorKind::LoadFailed:
            sink += fmt::format("failed to load core `{}`: {}", e.subject, loader_error_text(e.loader));
            break;
        case CoreErrorKind::MissingSymbol:
            sink += fmt::format("core `{}` is missing symbol `{}`", e.subject, e.detail);
            break;
        case CoreErrorKind::ApiVersion:
            sink += fmt::format("core `{}` returned libretro API version {}, expected {}", e.subject, e.found,
                                e.expected);
            break;
        case CoreErrorKind::RomLoad:
            sink += fmt::format("failed to load ROM `{}`: {}", e.subject, e.detail);
            break;
        case CoreErrorKind::StatesUnsupported:
            sink += "core does not support save states";
            break;
        case CoreErrorKind::SerializeFailed:
            sink += "failed to serialize core state";
            break;
        case CoreErrorKind::RestoreFailed:
            sink += "failed to restore core state";
            break;
    }
}

std::string core_error_text(const CoreError& error) {
    std::string text;
    fmt_core_error(error, text);
    return text;
}

// ---------------------------------------------------------------- C strings

std::optional<CString> CString::from(std::string_view bytes) {
    // C code would stop at an interior NUL and see a shorter string, so such input is refused
    // rather than cut. Empty input is valid and becomes a single terminator.
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    CString s;
    s.bytes_.assign(bytes.begin(), bytes.end());
    s.bytes_.push_back('\0');
    return s;
}

// "." holds no NUL, so the optional is always set and the dereference is valid.
CString fallback_c_dir() { return *CString::from("."); }

// ---------------------------------------------------------------- context cells

void context_cell_fatal(const char* name) {
    // Returning would let the caller swap the current core while a callback still holds the old
    // pointer, so the process ends here.
    log()->critical("{} is in use: a call into a core from inside one of its callbacks", name);
    std::abort();
}

// Both cells are set before the core runs, because its callbacks take no host argument and find
// their host through them. The render pointer is null for a core without hardware rendering.
// Opening a scope while a callback has a cell borrowed ends in context_cell_fatal.
CoreCallScope::CoreCallScope(LoadedCore& core) {
    CURRENT_CORE.set(&core, "CURRENT_CORE");
    // peek does not count as a reader; a Borrow held here would make the set on the next line
    // abort.
    previous_hw_ = CURRENT_HW_RENDER.peek();
    CURRENT_HW_RENDER.set(core.hw_render.get(), "CURRENT_HW_RENDER");
}

// The render cell gets its earlier value back, but the core cell goes to null. Scopes therefore
// must not be nested: after an inner one ends, the outer call would have no current core.
CoreCallScope::~CoreCallScope() {
    CURRENT_HW_RENDER.set(previous_hw_, "CURRENT_HW_RENDER");
    CURRENT_CORE.set(nullptr, "CURRENT_CORE");
}

// ---------------------------------------------------------------- loading

const std::array<std::string_view, 13> REQUIRED_CORE_SYMBOLS = {
    "retro_init",
    "retro_deinit",
    "retro_api_version",
    "retro_get_system_info",
    "retro_get_system_av_info",
    "retro_set_environment",
    "retro_set_video_refresh",
    "retro_set_audio_sample_batch",
    "retro_set_input_poll",
    "retro_set_input_state",
    "retro_load_game",
    "retro_unload_game",
    "retro_run",
};

// Passes the loader's own error on unchanged, so that the caller can wrap it with the library
// path.
Result<retro_api_version_t, LoaderError> load_retro_api_version(void* library) {
    auto address = get_core_symbol(library, "retro_api_version");
    if (!address) return make_err(std::move(address.error()));
    return reinterpret_cast<retro_api_version_t>(address.value());
}

namespace {

// Resolves everything after the name check; the caller frees the library on failure.
Status<CoreError> resolve_entry_points(LoadedCore& core, std::string_view core_name) {
    void* lib = core.library;
    const fs::path& path = core.library_path;
    const std::string path_str = path_text(path);
    // Looks up the whole required list before any entry point is called, so an unsuitable library
    // is refused early and the error names the first absent symbol in list order.
    for (std::string_view name : REQUIRED_CORE_SYMBOLS) {
        if (!get_core_symbol(lib, name)) return make_err(CoreError::missing_symbol(path_str, std::string(name)));
    }

    auto api_version = load_retro_api_version(lib);
    if (!api_version) return make_err(CoreError::load_failed(path_str, api_version.error()));
    const unsigned version = api_version.value()();
    // Checked before any other function is called, since the signatures used from here on hold for
    // this version alone.
    if (version != RETRO_API_VERSION) return make_err(CoreError::api_version(path_str, version));

    auto get_system_info = load_entry_point<retro_get_system_info_t>(lib, path, "retro_get_system_info");
    if (!get_system_info) return make_err(std::move(get_system_info.error()));

    CoreEntryPoints& api = core.api;
// On failure the macro returns from the enclosing function, not just from its own block. The
// do/while form makes each use a single statement that takes a semicolon, and the #undef keeps it
// local to this function.
#define VELMORIA_REQUIRE(field, type, name)                          \
    do {                                                             \
        auto resolved = load_entry_point<type>(lib, path, name);    \
        if (!resolved) return make_err(std::move(resolved.error())); \
        api.field = resolved.value();                                \
    } while (0)
    VELMORIA_REQUIRE(set_environment, retro_set_environment_t, "retro_set_environment");
    VELMORIA_REQUIRE(set_video_refresh, retro_set_video_refresh_t, "retro_set_video_refresh");
    VELMORIA_REQUIRE(set_audio_sample_batch, retro_set_audio_sample_batch_t, "retro_set_audio_sample_batch");
    VELMORIA_REQUIRE(set_input_poll, retro_set_input_poll_t, "retro_set_input_poll");
    VELMORIA_REQUIRE(set_input_state, retro_set_input_state_t, "retro_set_input_state");
    // Stays null when the core does not export it, so callers must test the pointer before use.
    api.set_audio_sample = load_optional_entry_point<retro_set_audio_sample_t>(lib, "retro_set_audio_sample");
    // Cores with this rule get a port call right after init, so for them the function is
    // mandatory; for the rest its absence is accepted.
    if (cores::core_rules(core_name).joypad_on_port0_at_init) {
        VELMORIA_REQUIRE(set_controller_port_device, retro_set_controller_port_device_t,
                         "retro_set_controller_port_device");
    } else {
        api.set_controller_port_device =
            load_optional_entry_point<retro_set_controller_port_device_t>(lib, "retro_set_controller_port_device");
    }

    // Zeroed first, so a field the core leaves untouched reads as null or false.
    retro_system_info info{};
    get_system_info.value()(&info);
    core.library_name = c_string_lossy(info.library_name);
    core.library_version = c_string_lossy(info.library_version);
    core.need_fullpath = info.need_fullpath;

    VELMORIA_REQUIRE(init, retro_init_t, "retro_init");
    VELMORIA_REQUIRE(deinit, retro_deinit_t, "retro_deinit");
    VELMORIA_REQUIRE(get_system_av_info, retro_get_system_av_info_t, "retro_get_system_av_info");
    VELMORIA_REQUIRE(load_game, retro_load_game_t, "retro_load_game");
    VELMORIA_REQUIRE(unload_game, retro_unload_game_t, "retro_unload_game");
    VELMORIA_REQUIRE(run, retro_run_t, "retro_run");
#undef VELMORIA_REQUIRE
    // A core without these still loads. serialize_state and restore_state then report
    // StatesUnsupported, and core_memory_region returns nothing.
    api.serialize_size = load_optional_entry_point<retro_serialize_size_t>(lib, "retro_serialize_size");
    api.serialize = load_optional_entry_point<retro_serialize_t>(lib, "retro_serialize");
    api.unserialize = load_optional_entry_point<retro_unserialize_t>(lib, "retro_unserialize");
    api.get_memory_data = load_optional_entry_point<retro_get_memory_data_t>(lib, "retro_get_memory_data");
    api.get_memory_size = load_optional_entry_point<retro_get_memory_size_t>(lib, "retro_get_memory_size");
    return ok_unit();
}

}  // namespace

Result<std::unique_ptr<LoadedCore>, CoreError> open_core_library(std::string_view core_name,
                                                                 const fs::path& cores_folder) {
    std::optional<fs::path> chosen;
    // The first candidate that exists wins, so the order of the list is the priority. If that file
    // then fails to load, the later candidates are not tried.
    for (const fs::path& candidate : cores::core_library_candidates(cores_folder, core_name)) {
        if (path_metadata_readable(candidate)) {
            chosen = candidate;
            break;
        }
    }
    if (!chosen) return make_err(CoreError::not_found(std::string(core_name), cores_folder));

    ::dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a game. RTLD_LOCAL
    // keeps the core's names out of the global scope, which matters because every core exports the
    // same retro_ functions.
    void* library = ::dlopen(chosen->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = ::dlerror();
        return make_err(CoreError::load_failed(path_text(*chosen),
                                               LoaderError{LoaderError::Op::Open, text != nullptr ? text : ""}));
    }

    auto core = std::make_unique<LoadedCore>();
    // The handle goes to its owner before anything else can fail, so an early return below still
    // closes the library.
    core->library = library;
    core->library_path = *chosen;
    core->core_name = std::string(core_name);
    core->controller_profile = controller_profile_for_core(core_name);
    auto resolved = resolve_entry_points(*core, core_name);
    if (!resolved) return make_err(std::move(resolved.error()));  // the teardown frees the library
    return core;
}

void register_callbacks_and_init(LoadedCore& core) {
    // One scope covers the whole sequence, because a core may call back from inside any of these
    // functions, the setters included.
    CoreCallScope scope(core);
    // The environment callback comes first and init last: a core may query its host as soon as it
    // has this callback, and expects the others to be in place when it initialises.
    core.api.set_environment(environment_callback);
    core.api.set_video_refresh(video_refresh_callback);
    core.api.set_audio_sample_batch(audio_sample_batch_callback);
    if (core.api.set_audio_sample != nullptr) core.api.set_audio_sample(audio_sample_callback);
    core.api.set_input_poll(input_poll_callback);
    core.api.set_input_state(input_state_callback);
    core.api.init();
    if (cores::core_rules(core.core_name).joypad_on_port0_at_init && core.api.set_controller_port_device != nullptr) {
        core.api.set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    }
}

// ---------------------------------------------------------------- the game

namespace {

// Memory the machine has at all: a game larger than this cannot be read whole.
uint64_t physical_memory_bytes() {
    // sysconf returns -1 for a value it cannot tell. The limit then becomes the largest uint64_t,
    // leaving max_size and the allocation itself as the checks. Otherwise it is total memory, not
    // free memory: 4194304 pages of 4096 bytes give 16 GiB.
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

Result<std::vector<uint8_t>, std::string> read_game_bytes(const fs::path& game) {
    const UniqueFd fd(::open(game.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return make_err(io_error_from_errno(errno).message);
    // Asks the open descriptor rather than the path, so the size belongs to the very file that is
    // read below.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_err(io_error_from_errno(errno).message);
    const auto size = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> bytes;
    // Tested before the resize, which would otherwise try to allocate and zero-fill a buffer of
    // whatever size the file claims.
    if (size > physical_memory_bytes() || size > bytes.max_size())
        return make_err(std::string("the file is too large to read into memory"));
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return make_err(std::string("the file is too large to read into memory"));
    }
    size_t done = 0;
    // read may deliver less than asked, so the loop continues from `done`, and an interrupted call
    // is simply repeated. Bytes added to the file after fstat are not read.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_err(io_error_from_errno(errno).message);
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<size_t>(n);
    }
    // Drops the unread tail if the file ended early. An empty file is a success with an empty
    // vector, and the core decides what to make of it.
    bytes.resize(done);
    return bytes;
}

// A core that threw out of its loader may have left threads of its own running (Debian's
// Beetle PSX leaves its disc reader's): its code stays mapped for the rest of the run, so
// they never run into unmapped memory once the core is closed.
void keep_library_mapped(LoadedCore& core) noexcept {
    // RTLD_NOLOAD finds the copy that is already mapped and does not load a new one, while
    // RTLD_NODELETE marks that copy as permanent. The teardown's dlclose then still drops the
    // handle but no longer unmaps the code.
    void* pinned = ::dlopen(core.library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
    if (pinned == nullptr) {
        const char* why = ::dlerror();
        log()->warn("could not keep {} loaded after its exception: {}", path_text(core.library_path),
                    why != nullptr ? why : "no reason given");
        return;
    }
    ::dlclose(pinned);  // the library stays: RTLD_NODELETE outlives the handle
}

// A core may refuse a game by throwing out of retro_load_game (Debian's Beetle PSX does
// without its BIOS). The exception is caught here, while the library that owns its text is
// still loaded, and counts as the refusal; its text goes out as the core's own error line.
bool call_load_game(LoadedCore& core, const retro_game_info& info) noexcept {
    // Declared outside the try block, so the cells are still set while the handlers pass their
    // message to core_log_callback.
    CoreCallScope scope(core);
    try {
        // An ordinary refusal returns false from here and skips the pinning below, which is
        // reached only after an exception.
        return core.api.load_game(&info);
    } catch (const std::exception& e) {
        // The text goes through "%s" because a percent sign in it would otherwise be read as a
        // format directive.
        core_log_callback(RETRO_LOG_ERROR, "%s\n", e.what());
    } catch (...) {
        core_log_callback(RETRO_LOG_ERROR, "retro_load_game ended with an exception\n");
    }
    keep_library_mapped(core);
    return false;
}

}  // namespace

Status<CoreError> load_game_into_core(LoadedCore& core, const fs::path& game) {
    const std::string game_text = path_text(game);
    // Checked before any system call sees the path, which would end at the NUL.
    auto path_c = CString::from(game.native());
    if (!path_c) return make_err(CoreError::rom_load(game_text, "path contains interior NUL byte"));
    struct stat st {};
    if (::stat(game.c_str(), &st) != 0) return make_err(CoreError::rom_load(game_text, "file does not exist"));
    struct stat again {};
    const size_t file_size = ::stat(game.c_str(), &again) == 0 ? static_cast<size_t>(again.st_size) : 0;

    // Starts out null throughout, so `meta` stays null, and so does `data` for a core that reads
    // the file itself.
    retro_game_info info{};
    info.path = path_c->c_str();
    std::optional<std::vector<uint8_t>> data;
    if (core.need_fullpath) {
        info.size = file_size;
    } else {
        auto bytes = read_game_bytes(game);
        if (!bytes) return make_err(CoreError::rom_load(game_text, bytes.error()));
        data = std::move(bytes.value());
        // Points into the vector's heap buffer. Moving the vector into core.game_data later keeps
        // that buffer, so a pointer the core has stored remains valid.
        info.data = data->data();
        info.size = data->size();
    }
    // Cleared so that an error line from earlier is not reported as the reason for this load's
    // failure.
    core.last_error_line.reset();
    const bool loaded = call_load_game(core, info);
    if (!loaded) {
        // The message grows from this base. With no hardware request and a last error line of "no
        // BIOS", it ends up as "retro_load_game returned false: no BIOS".
        std::string detail = "retro_load_game returned false";
        // The OpenGL hints only for a core that asked for a hardware context and got none.
        if (core.hw_render_asked && !core.hw_render)
            detail += " (no OpenGL context — this core may need the program's OpenGL window; start the game from it)";
        else if (core.hw_render_asked && !core.hw_render->enabled)
            detail += " (core requested HW render but it was not accepted)";
        // The core's own reason, when it gave one.
        if (core.last_error_line) detail += ": " + *core.last_error_line;
        return make_err(CoreError::rom_load(game_text, std::move(detail)));
    }
    // Set only after success: it opens core_memory_region and tells the destructor that
    // retro_unload_game is due.
    core.game_loaded = true;
    apply_controller_ports(core, std::nullopt);
    // Kept until the teardown: the core may hold on to the path and the data.
    core.game_path = game_text;
    core.game_data = std::move(data);
    core.game_path_c = std::move(path_c);
    return ok_unit();
}

// ---------------------------------------------------------------- state and memory

Result<std::vector<uint8_t>, CoreError> serialize_state(LoadedCore& core) {
    // Both functions are needed, since the size has to be known before a buffer can be offered.
    if (core.api.serialize_size == nullptr || core.api.serialize == nullptr)
        return make_err(CoreError::of(CoreErrorKind::StatesUnsupported));
    size_t size = 0;
    {
        CoreCallScope scope(core);
        // Asked anew for every save, as the size may differ from one moment to the next.
        size = core.api.serialize_size();
    }
    // Zero means there is nothing to save. The second test keeps the addition below from wrapping:
    // a size of SIZE_MAX - 4095 plus 4096 would come out as 0 and give an empty buffer.
    if (size == 0 || size > SIZE_MAX - STATE_GUARD_BYTES) return make_err(CoreError::of(CoreErrorKind::SerializeFailed));
    // A guard of known bytes behind the state: a core that writes past the size it announced
    // touches it instead of the heap, and its state is refused.
    std::vector<uint8_t> buffer(size + STATE_GUARD_BYTES, 0);
    // The pattern starts 0xA5, 0x9E, 0xD3. Because 0x3B is odd, it runs through all 256 byte
    // values before it repeats.
    for (size_t i = 0; i < STATE_GUARD_BYTES; ++i) buffer[size + i] = state_guard_byte(i);
    bool ok = false;
    {
        CoreCallScope scope(core);
        // The core is told the announced size without the guard, so a core that keeps to it leaves
        // the guard untouched.
        ok = core.api.serialize(buffer.data(), size);
    }
    if (!ok) return make_err(CoreError::of(CoreErrorKind::SerializeFailed));
    // For a state of 1000 bytes this compares buffer[1000] to buffer[5095]. One changed byte is
    // enough to refuse the state, even though the core reported success.
    for (size_t i = 0; i < STATE_GUARD_BYTES; ++i) {
        if (buffer[size + i] != state_guard_byte(i)) {
            log()->warn("the core wrote past the {} bytes of its save state", size);
            return make_err(CoreError::of(CoreErrorKind::SerializeFailed));
        }
    }
    // Cuts the guard off, so the caller gets exactly the announced number of bytes and
    // restore_state later passes that same length back.
    buffer.resize(size);
    return buffer;
}

Status<CoreError> restore_state(LoadedCore& core, const std::vector<uint8_t>& bytes) {
    // An empty state is refused without calling the core, and before the support check, so it
    // gives RestoreFailed even for a core without save states.
    if (bytes.empty()) return make_err(CoreError::of(CoreErrorKind::RestoreFailed));
    if (core.api.unserialize == nullptr) return make_err(CoreError::of(CoreErrorKind::StatesUnsupported));
    bool ok = false;
    {
        CoreCallScope scope(core);
        ok = core.api.unserialize(bytes.data(), bytes.size());
    }
    if (!ok) return make_err(CoreError::of(CoreErrorKind::RestoreFailed));
    // Done again after a restore, as after a load, so the port setup does not depend on what the
    // state brought with it.
    apply_controller_ports(core, std::nullopt);
    return ok_unit();
}

// Returns a view of the core's own memory, not a copy: writes through it reach the running game,
// and it must not be used once the core is unloaded.
std::optional<MemoryRegion> core_memory_region(LoadedCore& core, unsigned id) {
    if (!core.game_loaded || core.api.get_memory_data == nullptr || core.api.get_memory_size == nullptr)
        return std::nullopt;
    void* data = nullptr;
    size_t size = 0;
    {
        CoreCallScope scope(core);
        data = core.api.get_memory_data(id);
        size = core.api.get_memory_size(id);
    }
    // A core may answer with a null pointer or a zero size for a region it lacks; either one
    // counts as no region.
    if (data == nullptr || size == 0) return std::nullopt;
    return MemoryRegion{static_cast<uint8_t*>(data), size};
}

// ---------------------------------------------------------------- teardown

LoadedCore::~LoadedCore() {
    // Audio is stopped before any of the core's resources are taken apart.
    audio::stop_audio(audio);
    // Only the rendering resources go here. The record itself lives until the reset further down,
    // so the scope below still publishes a valid pointer.
    if (hw_render) destroy_hw_render(*hw_render);
    if (initialised) {
        // The flags are cleared before the core is called, so code reached from its callbacks
        // already sees it as closed: core_memory_region, for instance, returns nothing. The copy
        // remembers whether a game has to be unloaded.
        const bool was_loaded = game_loaded;
        initialised = false;
        game_loaded = false;
        CoreCallScope scope(*this);
        // The game is unloaded before deinit, the reverse of the order in which they were set up.
        // The scope closes with this block, before the library is released.
        if (was_loaded) api.unload_game();
        api.deinit();
    }
    if (library != nullptr) {
        ::dlclose(library);
        library = nullptr;
    }
    // The function pointers led into the library that was just closed, so they are reset to keep
    // them from being called.
    api = CoreEntryPoints{};
    // Freed only after deinit and dlclose, because the core may have read from this buffer right
    // up to its last call.
    game_data.reset();
    frame_pixels = {};
    hw_render.reset();
    options.clear();
    retired_option_values.clear();
    save_slots.clear();
}

}  // namespace velmoria::libretro

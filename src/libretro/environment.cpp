// The environment callback, the core option store and the core log callback.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "common/log.hpp"
#include "common/text.hpp"
#include "libretro/core.hpp"

namespace velmoria::libretro {

namespace {

// The logger is made on the first call and then shared, since a function-local static is
// initialised once even when several threads arrive together.
auto& core_log() {
    static auto logger = velmoria::logger("velmoria::libretro::core");
    return logger;
}

auto& hw_log() {
    static auto logger = velmoria::logger("velmoria::libretro::hw_render");
    return logger;
}

// Length of the Unicode white-space character that starts (or ends) the text, else 0.
size_t leading_unicode_space(std::string_view t) {
    // The text is matched as raw UTF-8 bytes, and each longer case checks the size first, so a
    // character cut off at the end of the view counts as no white space instead of being read past
    // the end.
    if (t.empty()) return 0;
    const auto b = static_cast<unsigned char>(t[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    auto at = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
    // C2 85 is U+0085 (next line) and C2 A0 is U+00A0 (no-break space).
    if (t.size() >= 2 && b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (t.size() >= 3 && b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (t.size() >= 3 && b == 0xE2 && at(1) == 0x80 &&
        (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (t.size() >= 3 && b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (t.size() >= 3 && b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Tries the last one, two and three bytes and accepts a tail only when one white-space character
// fills it exactly. For "a" followed by C2 A0, the one-byte tail A0 gives 0 and the two-byte tail
// gives 2. Without the equality test, a tail such as " x" would match on its leading space and the
// x would be cut off.
size_t trailing_unicode_space(std::string_view t) {
    for (size_t len = 1; len <= 3 && len <= t.size(); ++len) {
        std::string_view tail = t.substr(t.size() - len);
        if (leading_unicode_space(tail) == len) return len;
    }
    return 0;
}

// The result is a view into the caller's bytes, so it must not outlive them; text made only of
// white space gives an empty view.
std::string_view trim_unicode_space(std::string_view t) {
    while (size_t n = leading_unicode_space(t)) t.remove_prefix(n);
    while (size_t n = trailing_unicode_space(t)) t.remove_suffix(n);
    return t;
}

// "Description; first|second|third" offers "first", "second" and "third" (trimmed, empty
// pieces left out); the first is the default.
std::vector<std::string> offered_values(std::string_view text) {
    // Only the first semicolon separates the description, so later ones stay part of a value; text
    // without one is read as choices from its start.
    const size_t semicolon = text.find(';');
    std::string_view choices = semicolon == std::string_view::npos ? text : text.substr(semicolon + 1);
    std::vector<std::string> values;
    while (true) {
        const size_t bar = choices.find('|');
        // Without a further bar the position is npos, and substr then takes all that is left.
        // "Speed; 1x| 2x |" gives "1x" and "2x": the empty piece after the last bar is dropped and
        // ends the loop.
        std::string_view piece = trim_unicode_space(choices.substr(0, bar));
        if (!piece.empty()) values.emplace_back(piece);
        if (bar == std::string_view::npos) return values;
        choices.remove_prefix(bar + 1);
    }
}

// The core declared `key`, which the program forced: the forced value stands only when the
// core offers it (a value it does not know can leave it without a working part); otherwise
// the core's default does. False when the key was not forced.
bool settle_forced_option(LoadedCore& core, const std::string& key, const std::vector<std::string>& offered,
                          const std::optional<std::string>& core_default) {
    // Erasing the mark both tests whether the key was forced and ends its unconfirmed state, so
    // get_variable can answer for the key from here on, whichever value wins.
    if (core.unconfirmed_forced_options.erase(key) == 0) return false;
    auto stored = core.options.find(key);
    if (stored == core.options.end()) return true;
    // Copied because the stored value is replaced or moved away below, while the warning still has
    // to print it.
    const std::string forced(stored->second.view());
    if (std::find(offered.begin(), offered.end(), forced) != offered.end()) return true;
    if (core_default) {
        set_core_option(core, key, *core_default);
    } else {
        // With no default to fall back on, the key is removed and get_variable reports it as
        // unset. The string is retired, not destroyed, in case the core was given its address
        // earlier.
        core.retired_option_values.push_back(std::move(stored->second));
        core.options.erase(stored);
    }
    core_log()->warn("option {}={} is not among the values the core offers; it keeps its default {}", key, forced,
                     core_default.value_or("(none)"));
    return true;
}

// Walks an array that ends at a null key. For "Speed; slow|fast", a forced "fast" stays, a forced
// "turbo" is replaced by "slow", and a key that was not forced starts as "slow".
bool set_variables(LoadedCore& core, const retro_variable* vars) {
    if (vars == nullptr) return false;
    for (; vars->key != nullptr; ++vars) {
        const std::string key = c_string_lossy(vars->key);
        const bool forced = core.unconfirmed_forced_options.contains(key);
        // A key that already has a settled value keeps it, so a core declaring its options again
        // does not reset them.
        if (!forced && core.options.contains(key)) continue;
        // A declaration without text says nothing about the choices, so a forced key stays
        // unconfirmed here.
        if (vars->value == nullptr) continue;
        const std::vector<std::string> offered = offered_values(c_string_lossy(vars->value));
        const std::optional<std::string> core_default =
            offered.empty() ? std::nullopt : std::optional<std::string>(offered.front());
        if (settle_forced_option(core, key, offered, core_default)) continue;
        if (core_default) set_core_option(core, key, *core_default);
    }
    return true;
}

bool get_variable(LoadedCore& core, retro_variable* var) {
    if (var == nullptr || var->key == nullptr) return false;
    const std::string key = c_string_lossy(var->key);
    auto found = core.options.find(key);
    // An unconfirmed forced value is hidden as if the key did not exist, because the core has not
    // yet shown that it accepts it.
    if (found == core.options.end() || core.unconfirmed_forced_options.contains(key)) {
        var->value = nullptr;
        return false;
    }
    // The core receives a pointer into the option store, not a copy. This is why replaced values
    // go to retired_option_values instead of being freed.
    var->value = found->second.c_str();
    return true;
}

bool set_hw_render(LoadedCore& core, retro_hw_render_callback* cb) {
    if (!core.hw_render) {
        core_log()->debug("SET_HW_RENDER refused: no OpenGL context on frontend");
        return false;
    }
    if (cb == nullptr) return false;
    if (!host_gl_complete()) {
        hw_log()->warn("SET_HW_RENDER refused: host GL entry points incomplete");
        return false;
    }
    // The range covers desktop OpenGL, OpenGL core, OpenGL ES 2 and ES 3; anything outside it,
    // such as Vulkan, is refused.
    if (cb->context_type < RETRO_HW_CONTEXT_OPENGL || cb->context_type > RETRO_HW_CONTEXT_OPENGLES3) {
        hw_log()->debug("SET_HW_RENDER: unsupported context type {}", cb->context_type);
        return false;
    }
    HwRender& hw = *core.hw_render;
    // The framebuffer is made with the new depth and stencil; a refusal leaves everything
    // as an earlier acceptance had it.
    const bool old_depth = hw.depth, old_stencil = hw.stencil;
    hw.depth = cb->depth;
    hw.stencil = cb->stencil;
    auto made = resize_core_framebuffer(hw, 640, 480);
    if (!made) {
        hw_log()->warn("SET_HW_RENDER refused: {}", made.error());
        hw.depth = old_depth;
        hw.stencil = old_stencil;
        return false;
    }
    // The callbacks and origin are taken only once the framebuffer exists, so the failure path
    // above has just the depth and stencil flags to put back.
    hw.bottom_left_origin = cb->bottom_left_origin;
    hw.context_reset = cb->context_reset;
    hw.context_destroy = cb->context_destroy;
    // These two fields go the other way: they are written into the core's own structure for the
    // core to call later.
    cb->get_current_framebuffer = hw_get_current_framebuffer;
    cb->get_proc_address = hw_get_proc_address;
    hw.enabled = true;
    // Only a flag is set, because the core is still inside its environment call; its context_reset
    // is not called from here.
    hw.context_reset_pending = true;
    hw_log()->info("SET_HW_RENDER accepted (OpenGL, depth={}, stencil={}); context_reset deferred", hw.depth,
                   hw.stencil);
    return true;
}

// The performance interface. Cores time their own work with it and some call it without
// checking it was given; the counters are the core's, kept only as bookkeeping.
int64_t steady_nanoseconds() noexcept {
    // The steady clock never runs backwards, so differences between two readings cannot be
    // negative.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

retro_time_t perf_get_time_usec() noexcept { return steady_nanoseconds() / 1000; }

// One tick is one nanosecond, while perf_get_time_usec divides the same clock down to whole
// microseconds.
retro_perf_tick_t perf_get_counter() noexcept { return steady_nanoseconds(); }

// On processors other than x86 no bit is set, which leaves a core to its plain code paths.
uint64_t perf_get_cpu_features() noexcept {
    uint64_t features = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const std::pair<bool, uint64_t> known[] = {
        {__builtin_cpu_supports("mmx") != 0, RETRO_SIMD_MMX},       {__builtin_cpu_supports("sse") != 0, RETRO_SIMD_SSE},
        {__builtin_cpu_supports("sse2") != 0, RETRO_SIMD_SSE2},     {__builtin_cpu_supports("sse3") != 0, RETRO_SIMD_SSE3},
        {__builtin_cpu_supports("ssse3") != 0, RETRO_SIMD_SSSE3},   {__builtin_cpu_supports("sse4.1") != 0, RETRO_SIMD_SSE4},
        {__builtin_cpu_supports("sse4.2") != 0, RETRO_SIMD_SSE42},  {__builtin_cpu_supports("avx") != 0, RETRO_SIMD_AVX},
        {__builtin_cpu_supports("avx2") != 0, RETRO_SIMD_AVX2},     {__builtin_cpu_supports("popcnt") != 0, RETRO_SIMD_POPCNT},
        {__builtin_cpu_supports("cmov") != 0, RETRO_SIMD_CMOV},
    };
    for (const auto& [present, bit] : known)
        if (present) features |= bit;
#endif
    return features;
}

void perf_register(retro_perf_counter* counter) noexcept {
    if (counter != nullptr) counter->registered = true;
}

void perf_start(retro_perf_counter* counter) noexcept {
    if (counter != nullptr) counter->start = perf_get_counter();
}

void perf_stop(retro_perf_counter* counter) noexcept {
    if (counter == nullptr) return;
    // Adds the time since the matching perf_start, so repeated pairs accumulate: a start at 1000
    // and a stop at 1500 add 500 ticks. A stop without a new start would count from the old one
    // again.
    counter->total += perf_get_counter() - counter->start;
    ++counter->call_cnt;
}

// Does nothing, but gives the interface a valid function pointer so that a core calling it does
// not jump through null.
void perf_log() noexcept {}

// The callers name T explicitly because it must match the type the request's pointer refers to; a
// wider type would write past the core's variable.
template <typename T>
bool write_to(void* data, T value) {
    if (data == nullptr) return false;
    *static_cast<T*>(data) = value;
    return true;
}

// The return value goes back to the core: true means the request was honoured, false that it was
// refused or is not supported.
bool dispatch(LoadedCore& core, unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_GET_CAN_DUPE:
            // True lets the core pass a null picture to the video callback when the frame has not
            // changed.
            return write_to<bool>(data, true);
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
            return write_to<const char*>(data, core.system_directory.c_str());
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
            if (data == nullptr) return false;
            const unsigned format = *static_cast<const unsigned*>(data);
            // Checked before the narrowing to uint8_t, as 256 would otherwise turn into format 0.
            // A refused format leaves the earlier one in force.
            if (format > RETRO_PIXEL_FORMAT_RGB565) return false;
            core.pixel_format = static_cast<uint8_t>(format);
            return true;
        }
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY:
            return true;
        case RETRO_ENVIRONMENT_SET_HW_RENDER:
            return set_hw_render(core, static_cast<retro_hw_render_callback*>(data));
        case RETRO_ENVIRONMENT_GET_VARIABLE:
            return get_variable(core, static_cast<retro_variable*>(data));
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            return set_variables(core, static_cast<const retro_variable*>(data));
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            // The flag is cleared only after it has been delivered, so a change is reported once
            // and a null pointer does not lose it.
            if (!write_to<bool>(data, core.options_changed)) return false;
            core.options_changed = false;
            return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            if (data == nullptr) return false;
            static_cast<retro_log_callback*>(data)->log = core_log_callback;
            return true;
        case RETRO_ENVIRONMENT_GET_PERF_INTERFACE:
            return write_to<retro_perf_callback>(data, {perf_get_time_usec, perf_get_cpu_features, perf_get_counter,
                                                        perf_register, perf_start, perf_stop, perf_log});
        case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
            return write_to<const char*>(data, core.save_directory.c_str());
        case RETRO_ENVIRONMENT_SET_GEOMETRY:
            // Only the aspect ratio is taken from the geometry; the width and height in it are not
            // read here.
            if (data != nullptr) core.aspect_ratio = static_cast<const retro_game_geometry*>(data)->aspect_ratio;
            return true;
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            // Version 1 makes cores declare options through SET_CORE_OPTIONS or its INTL form,
            // both handled below.
            return write_to<unsigned>(data, 1);
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
            return register_core_option_definitions(core, static_cast<const retro_core_option_definition*>(data));
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL: {
            const auto* intl = static_cast<const retro_core_options_intl*>(data);
            if (intl == nullptr || intl->us == nullptr) return false;
            // Only the English list is registered; the translated one is ignored.
            return register_core_option_definitions(core, intl->us);
        }
        case RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER:
            if (data == nullptr || !core.hw_render || !host_gl_complete()) return false;
            return write_to<unsigned>(data, RETRO_HW_CONTEXT_OPENGL_CORE);
        case RETRO_ENVIRONMENT_SET_HW_SHARED_CONTEXT:
            core_log()->debug("SET_HW_SHARED_CONTEXT: the core shares the frontend's GL context");
            return true;
        default:
            core_log()->trace("unhandled RETRO_ENVIRONMENT cmd={}", cmd);
            return false;
    }
}

}  // namespace

// Called from the core's C code, which exceptions must not cross, and one leaving a noexcept
// function would end the program. Anything thrown while handling a request therefore becomes a
// plain refusal.
bool environment_callback(unsigned cmd, void* data) noexcept {
    try {
        auto core = CURRENT_CORE.borrow();
        if (!core) return false;
        return dispatch(*core, cmd, data);
    } catch (...) {
        return false;
    }
}

void set_core_option(LoadedCore& core, std::string_view key, std::string_view value) {
    auto c_value = CString::from(value);
    // Returning here leaves a value stored earlier untouched.
    if (!c_value) return;
    auto found = core.options.find(std::string(key));
    if (found == core.options.end()) {
        core.options.emplace(std::string(key), std::move(*c_value));
        return;
    }
    // The core may still hold the old pointer from GET_VARIABLE: keep it until teardown.
    core.retired_option_values.push_back(std::move(found->second));
    // Moving a CString hands over its heap buffer, so the retired string keeps the address the
    // core may hold, even when the retired list grows.
    found->second = std::move(*c_value);
}

void force_core_option(LoadedCore& core, std::string_view key, std::string_view value) {
    // Tested here too because set_core_option drops such a value silently; the key would then be
    // marked as forced with an old value or none behind it.
    if (value.find('\0') != std::string_view::npos) return;
    set_core_option(core, key, value);
    // From this mark until the core declares the key, get_variable refuses it. Forcing a key after
    // its declaration therefore hides it until the core declares its options again.
    core.unconfirmed_forced_options.emplace(key);
}

// Does for the structured definitions what set_variables does for the text form, with the same
// rules for forced and already settled keys.
bool register_core_option_definitions(LoadedCore& core, const retro_core_option_definition* definitions) {
    if (definitions == nullptr) return false;
    for (const retro_core_option_definition* d = definitions; d->key != nullptr; ++d) {
        const std::string key = c_string_lossy(d->key);
        const bool forced = core.unconfirmed_forced_options.contains(key);
        if (!forced && core.options.contains(key)) continue;
        std::vector<std::string> offered;
        // The values end at a null entry or at the array's full length, so a completely filled
        // array needs no terminator.
        for (size_t i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && d->values[i].value != nullptr; ++i) {
            std::string text = c_string_lossy(d->values[i].value);
            if (!text.empty()) offered.push_back(std::move(text));
        }
        std::optional<std::string> value;
        if (d->default_value != nullptr) {
            std::string text = c_string_lossy(d->default_value);
            if (!text.empty()) value = std::move(text);
        }
        // A missing or empty default falls back to the first offered value; with neither, an
        // unforced key is left unset.
        if (!value && !offered.empty()) value = offered.front();
        if (settle_forced_option(core, key, offered, value)) continue;
        if (value) set_core_option(core, key, *value);
    }
    return true;
}

void core_log_callback(unsigned level, const char* format, ...) noexcept {
    if (format == nullptr) return;
    // Info and any unknown level both print as I.
    const char letter = level == RETRO_LOG_DEBUG ? 'D' : level == RETRO_LOG_WARN ? 'W' : level == RETRO_LOG_ERROR ? 'E' : 'I';
    va_list args;
    va_start(args, format);
    // Holding the stream lock over both prints keeps the prefix and its message together when
    // several threads log. No newline is added, so line ends are up to the core.
    flockfile(stderr);
    std::fprintf(stderr, "[core:%c] ", letter);
    std::vfprintf(stderr, format, args);
    funlockfile(stderr);
    va_end(args);
}

std::string c_string_lossy(const char* text) {
    if (text == nullptr) return {};
    return to_utf8_lossy(std::string_view(text));
}

}  // namespace velmoria::libretro

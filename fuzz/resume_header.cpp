// The resume-point header reader: any bytes, and what it accepts must survive a rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The reader lives in the runtime layer but needs nothing of it; built in directly.
#include "../src/save_states.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmoria;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto meta = deserialize_save_state_meta(bytes);
    if (!meta) return 0;
    auto again = serialize_save_state_meta(*meta);
    if (!again) return 0;  // a path that is not valid UTF-8
    auto back = deserialize_save_state_meta(*again);
    if (!back || !(*back == *meta)) std::abort();
    return 0;
}

// settings.json bytes: read them; whatever reads writes a file that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings.hpp"

using namespace velmoria;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto s = parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!s) return 0;
    auto back = parse_settings(settings_json_text(*s));
    if (!back || !(*back == *s)) std::abort();
    return 0;
}

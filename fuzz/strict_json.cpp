// Any bytes: the strict reader either parses them or reports an error; never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/strict_json.hpp"

using namespace velmoria::json;

namespace {

// Visits a parsed value and everything nested in it, calling the accessors whatever the value's
// kind, so a conversion that doesn't fit must fail without crashing. Objects are also opened as a
// struct with fields a, b and c.
void walk(const Value& v) {
    (void)v.describe();
    (void)v.as_u64();
    (void)v.as_i32();
    (void)v.as_f32();
    for (const Value& item : v.items()) walk(item);
    for (const Member& m : v.members()) walk(m.value);
    if (v.is_object()) {
        auto s = Struct::open(v, "struct Fuzz", {"a", "b", "c"}, 0);
        if (s) {
            std::string text;
            (void)s->read("a", text);
            // The optional read gets an integer target, the required one above a string, so both
            // reading paths run.
            std::optional<uint64_t> n;
            (void)s->read_opt("b", n);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r) walk(*r);
    else (void)r.error().text();
    return 0;
}

#pragma once
// Symbols of a core's shared library, with the dynamic loader's own failure text.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velmoria::libretro {

// Why the dynamic loader failed; the text is dlerror()'s own, empty when it gave none.
struct LoaderError {
    enum class Op : uint8_t { Open, Lookup };
    Op op = Op::Open;
    std::string system_text;
};

std::string loader_error_text(const LoaderError& error);

// A null address is an error, with dlerror()'s text when it gave one.
Result<void*, LoaderError> get_core_symbol(void* library, std::string_view name);

}  // namespace velmoria::libretro

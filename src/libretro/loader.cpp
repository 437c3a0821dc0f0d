/*
 * Looks up symbols in a loaded shared library with dlsym and turns a dynamic loader failure into
 * one readable sentence.
 */
#include "libretro/loader.hpp"

#include <dlfcn.h>

namespace velmoria::libretro {

std::string loader_error_text(const LoaderError& error) {
    const char* op = error.op == LoaderError::Op::Open ? "dlopen failed" : "dlsym failed";
    if (error.system_text.empty()) return std::string(op) + ", but the system did not report the error";
    return std::string(op) + ": " + error.system_text;
}

Result<void*, LoaderError> get_core_symbol(void* library, std::string_view name) {
    const std::string c_name(name);
    ::dlerror();
    void* address = ::dlsym(library, c_name.c_str());
    if (address != nullptr) return address;
    // The clearing dlerror call above makes sure this text is not left from an earlier failure.
    const char* text = ::dlerror();
    return make_err(LoaderError{LoaderError::Op::Lookup, text != nullptr ? text : ""});
}

}  // namespace velmoria::libretro

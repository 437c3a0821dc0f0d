#pragma once
#include <string>
#include <string_view>

namespace velmoria::updates {

// The running application's semantic version: picks the update channel and is the
// baseline of the version comparison; also shown in the about and settings texts.
// A build setting (APP_VERSION in CMake), defined in build_settings.cpp alone so a program
// built at another version differs from the plain one in that file only.
extern const std::string_view APP_VERSION;

// What every request of the program sends as its User-Agent: "Velmoria/{APP_VERSION}".
inline std::string user_agent() { return "Velmoria/" + std::string(APP_VERSION); }

}  // namespace velmoria::updates

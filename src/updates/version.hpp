#pragma once
#include <string_view>

namespace velmoria::updates {

// The running application's semantic version: picks the update channel and is the
// baseline of the version comparison; also shown in the about and settings texts.
inline constexpr std::string_view APP_VERSION = "0.1.0-beta.8";

}  // namespace velmoria::updates

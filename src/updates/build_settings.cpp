// The publisher's build settings: the version, the feed's address and its signing key.
// Only this file reads them, so a test program built at another version or against a
// test feed compiles this file again and nothing else.
#include "updates/check.hpp"
#include "updates/version.hpp"

namespace velmoria::updates {

constinit const std::string_view APP_VERSION = VELMORIA_SETTING_VERSION;

const UpdateConfig& default_update_config() {
    static const UpdateConfig config{VELMORIA_SETTING_BASE_URL, VELMORIA_SETTING_PUBLIC_KEY, std::string(APP_VERSION),
                                     std::string(HOST_TARGET)};
    return config;
}

}  // namespace velmoria::updates

/*
 * Builds a mailto link from the app version, the host platform and the installed cores, and hands
 * it to xdg-open. The core list is put into the body, the body's line ends are converted, and only
 * then is the text percent-encoded, so that the added carriage returns are encoded too.
 */
#include "feedback.hpp"

#include <curl/curl.h>

#include "common/log.hpp"
#include "platform/process.hpp"
#include "updates/version.hpp"

namespace velmoria {

namespace {

auto log() { return logger("velmoria::feedback"); }

}  // namespace

std::string_view feedback_address() { return VELMORIA_FEEDBACK_ADDRESS; }

std::string percent_encode_component(std::string_view text) {
    // A length of 0 makes curl_easy_escape measure the text with strlen, which a string_view
    // without a closing NUL does not allow.
    if (text.empty()) return {};
    // libcurl's escape keeps exactly the unreserved characters and writes upper-case hex;
    // it needs no handle.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr) return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

// Keeps the order of `core_files`. A catalog core without a catalog entry, or without a build for
// `platform`, is listed by name alone, for example "a (user-supplied), b 1.2, c".
std::string feedback_core_list(std::span<const cores::InstalledCore> core_files, std::string_view platform,
                               const cores::CoreCatalog& catalog) {
    if (core_files.empty()) return "none installed";
    std::string list;
    for (const auto& file : core_files) {
        if (!list.empty()) list += ", ";
        list += file.name;
        if (file.user_supplied) {
            list += " (user-supplied)";
        } else if (const auto* entry = cores::find_catalog_core(file.name, catalog)) {
            if (const auto* build = cores::find_entry_build(*entry, platform)) list += " " + build->version;
        }
    }
    return list;
}

std::string feedback_body(std::string_view platform, std::string_view core_list) {
    return "What happened?\n\n\nWhat did you expect to happen?\n\n\nHow can it be repeated? Which system were you "
           "playing?\n\n\nPlease do not attach game files or BIOS files.\n\n--\nVelmoria " +
           std::string(updates::APP_VERSION) + "\nPlatform: " + std::string(platform) +
           "\nCores: " + std::string(core_list) + "\n";
}

std::string feedback_mail_link(std::string_view address, std::span<const cores::InstalledCore> core_files,
                               const cores::CoreCatalog& catalog) {
    const std::string platform = cores::host_target();
    const std::string body = feedback_body(platform, feedback_core_list(core_files, platform, catalog));
    std::string crlf;
    // The fixed text of the body has 15 line feeds, so 32 spare bytes hold the added carriage
    // returns without a second allocation.
    crlf.reserve(body.size() + 32);
    for (char c : body) {
        // "a\nb" becomes "a\r\nb" and is sent as "a%0D%0Ab".
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // The address goes in as it stands; only the subject and the body are encoded.
    return "mailto:" + std::string(address) + "?subject=" + percent_encode_component(FEEDBACK_SUBJECT) +
           "&body=" + percent_encode_component(crlf);
}

void write_feedback_email(std::span<const cores::InstalledCore> core_files) {
    const std::string link = feedback_mail_link(feedback_address(), core_files);
    if (auto started = spawn_detached({"xdg-open", link}); !started)
        log()->warn("could not open {}: {}", link, started.error().text());
}

}  // namespace velmoria

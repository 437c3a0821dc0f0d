#pragma once
// "Report a problem": a mailto link with a fixed subject and a body listing the version,
// the platform and the installed cores, handed to the user's mail program.
#include <span>
#include <string>
#include <string_view>

#include "cores/catalog.hpp"
#include "cores/installed.hpp"

namespace velmoria {

// The mailbox of problem reports, a build setting.
std::string_view feedback_address();

inline constexpr std::string_view FEEDBACK_SUBJECT = "Velmoria bug: ";

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two upper-case hex digits.
std::string percent_encode_component(std::string_view text);

// "{name} (user-supplied)", "{name} {version}" of the catalog build for `platform`, or the
// name alone; joined with ", "; "none installed" for an empty list.
std::string feedback_core_list(std::span<const cores::InstalledCore> core_files, std::string_view platform,
                               const cores::CoreCatalog& catalog = cores::CORE_CATALOG);
std::string feedback_body(std::string_view platform, std::string_view core_list);

// "mailto:{address}?subject={…}&body={…}", the body's line feeds sent as CR LF.
std::string feedback_mail_link(std::string_view address, std::span<const cores::InstalledCore> core_files,
                               const cores::CoreCatalog& catalog = cores::CORE_CATALOG);

// Starts "xdg-open" with the link, not waited for; a start that fails is only logged.
void write_feedback_email(std::span<const cores::InstalledCore> core_files);

}  // namespace velmoria

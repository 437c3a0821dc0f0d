#pragma once
// The legal notice: the terms of use of ROM and BIOS files, the terms-of-use link and the
// cover-art disclosure with its opt-in. Before acceptance it cannot be dismissed; opened
// again from the about box it only informs and closes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmoria::ui {

inline constexpr float LEGAL_NOTICE_WIDTH = 440;
inline constexpr const char* LEGAL_NOTICE_MODAL = "legal_notice";
// The maker's web site; the terms-of-use page is its "/terms.html".
inline constexpr std::string_view MAKER_SITE = "https://velmoria.invalid";

enum class LegalNoticeResult : uint8_t {
    CoverArtOff = 0,  // the checkbox was switched off in this frame
    CoverArtOn = 1,   // the checkbox was switched on in this frame
    Accept = 2,       // "Accept and Continue"
    Close = 3,        // "Close"; once accepted also a close request or Enter
    None = 255,
};

struct LegalNoticeView {
    bool legal_acknowledged = false;
    bool cover_art_opt_in = false;
    std::string terms_url = std::string(MAKER_SITE) + "/terms.html";
    // Host names of the two cover sources, as the cover cache reaches them.
    std::string first_cover_host;
    std::string second_cover_host;
    // Opens a link in the system browser (xdg-open when empty).
    std::function<void(const std::string&)> open_link;
};

// The view with the cover cache's standard sources.
LegalNoticeView legal_notice_view(bool legal_acknowledged, bool cover_art_opt_in);
// "Cover art is optional and off. …" with the two host names.
std::string cover_art_disclosure(std::string_view first_host, std::string_view second_host);

void terms_of_use_line(const LegalNoticeView& view);
void legal_notice_buttons(bool legal_acknowledged, LegalNoticeResult& result);
void legal_notice_body(const LegalNoticeView& view, LegalNoticeResult& result);
// The modal "legal_notice", 440 wide. Once accepted, a close request or an Enter press
// in this frame gives Close; before, neither does anything.
LegalNoticeResult legal_notice_frame(const LegalNoticeView& view);

}  // namespace velmoria::ui

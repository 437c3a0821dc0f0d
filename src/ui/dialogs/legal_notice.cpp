#include "ui/dialogs/legal_notice.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "artwork.hpp"
#include "common/log.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

constexpr float BODY = 15.5f;

void open_in_browser(const std::string& url) {
    if (auto started = spawn_detached({"xdg-open", url}); !started)
        logger("velmoria::app")->warn("could not open {}: {}", url, started.error().text());
}

// A link in the toolkit's link style: the hyperlink colour, underlined while hovered.
bool hyperlink(std::string_view text) {
    ImFont* font = family_font(std::nullopt, BODY);
    const ImVec2 size = font->CalcTextSizeA(font_px(font, BODY), FLT_MAX, 0, text.data(), text.data() + text.size());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
    const Response r = interact(id, size);
    access_record(AccessRole::Link, text, std::nullopt, r.min, r.max, id);
    if (!r.visible) return false;
    const ImU32 color = im_color(current_visuals().hyperlink_color);
    window->DrawList->AddText(font, font_px(font, BODY), r.min, color, text.data(), text.data() + text.size());
    if (r.hovered || r.has_focus) {
        window->DrawList->AddLine(ImVec2(r.min.x, r.max.y - 1), ImVec2(r.max.x, r.max.y - 1), color);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (r.has_focus) paint_focus_ring(window->DrawList, r.min, r.max, 3);
    return r.clicked;
}

}  // namespace

LegalNoticeView legal_notice_view(bool legal_acknowledged, bool cover_art_opt_in) {
    LegalNoticeView v;
    v.legal_acknowledged = legal_acknowledged;
    v.cover_art_opt_in = cover_art_opt_in;
    v.first_cover_host = platform::url_host(artwork::THUMBNAIL_SERVER_BASE);
    v.second_cover_host = platform::url_host(artwork::THUMBNAIL_REPOS_BASE);
    return v;
}

std::string cover_art_disclosure(std::string_view first_host, std::string_view second_host) {
    std::string s = "Cover art is optional and off. If you turn it on, Velmoria sends game titles and your IP address to ";
    s += first_host;
    s += " and, when a cover is not found there, to GitHub (";
    s += second_host;
    s += "). You can turn it off again at any time in Settings; covers you add yourself always work.";
    return s;
}

void terms_of_use_line(const LegalNoticeView& view) {
    static constexpr std::string_view LINK = "Terms of use";
    if (!view.legal_acknowledged) {
        static constexpr std::string_view SENTENCE = "By continuing you accept the terms of use.";
        label(RichText{std::string(SENTENCE), BODY, std::nullopt, current_palette().text});
        // The link follows on the same row when it fits, else on the next.
        const float link_width = text_size(PROPORTIONAL_FAMILY, BODY, LINK).x;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float right = ImGui::GetItemRectMax().x + spacing + link_width;
        if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
    }
    if (hyperlink(LINK)) {
        if (view.open_link)
            view.open_link(view.terms_url);
        else
            open_in_browser(view.terms_url);
    }
}

void legal_notice_buttons(bool legal_acknowledged, LegalNoticeResult& result) {
    if (!legal_acknowledged) {
        if (primary_button("Accept and Continue").clicked) result = LegalNoticeResult::Accept;
    } else {
        if (secondary_button("Close").clicked) result = LegalNoticeResult::Close;
        modal_initial_focus();  // what Enter does, rather than the terms link above it
    }
}

void legal_notice_body(const LegalNoticeView& view, LegalNoticeResult& result) {
    const ThemePalette& p = current_palette();
    label(title_text("Legal notice"));
    add_space(8);
    body_text("Only use ROMs and BIOS files you are legally entitled to use. Velmoria does not ship copyrighted "
              "system firmware or game images.");
    add_space(8);
    terms_of_use_line(view);
    add_space(12);
    label(title_text("Cover art (optional)"));
    add_space(4);
    body_text(cover_art_disclosure(view.first_cover_host, view.second_cover_host));
    if (!view.legal_acknowledged) {
        static constexpr const char* CHECK = "Turn on cover art downloads";
        bool on = view.cover_art_opt_in;
        ScopedFont font(family_font(std::nullopt, BODY), BODY);
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(p.text));
        const bool flipped = ImGui::Checkbox(CHECK, &on);
        ImGui::PopStyleColor();
        access_record_last_item(AccessRole::CheckBox, CHECK, on);
        if (flipped) result = on ? LegalNoticeResult::CoverArtOn : LegalNoticeResult::CoverArtOff;
    }
    add_space(14);
    legal_notice_buttons(view.legal_acknowledged, result);
}

LegalNoticeResult legal_notice_frame(const LegalNoticeView& view) {
    LegalNoticeResult result = LegalNoticeResult::None;
    const bool close_request =
        modal_card(LEGAL_NOTICE_MODAL, LEGAL_NOTICE_WIDTH, [&] { legal_notice_body(view, result); });
    if (view.legal_acknowledged && (close_request || modal_enter_pressed(LEGAL_NOTICE_MODAL))) result = LegalNoticeResult::Close;
    return result;
}

}  // namespace velmoria::ui

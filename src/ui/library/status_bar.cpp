/*
 * Draws one row under the library and reports which of its buttons was clicked. A running import
 * takes the row first, then an installation of core support; otherwise it shows the notice
 * together with an offer from the Import folder or for the menu entry. Buttons are placed from the
 * right, and the texts share what is left, cut with an ellipsis when needed. The code keeps no
 * state of its own: callers build the view for each frame and carry out the returned action.
 */
#include "ui/library/status_bar.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>

#include "common/text.hpp"
#include "rom_manager/systems.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/library/focus.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

constexpr float ROW_HEIGHT = 36;  // the primary button's height
constexpr float TEXT_SIZE = 13.5f;
constexpr float BAR_HEIGHT = 10;

struct Row {
    float left, right, top;
    // Rounded down so that items start on whole coordinates: in a row at 100, something 23 high
    // starts at 106, not 106.5.
    float centred(float height) const { return std::floor(top + (ROW_HEIGHT - height) / 2); }
};

ImVec2 text_extent(std::string_view text) { return text_size(PROPORTIONAL_FAMILY, TEXT_SIZE, text); }

// Draws a 13.5-px text with its left edge at x, centred in the row.
void row_text(const Row& row, float x, std::string_view text, Rgba color) {
    const ImVec2 size = text_extent(text);
    const ImVec2 at(std::floor(x), row.centred(size.y));
    ImGui::SetCursorScreenPos(at);
    label(RichText{std::string(text), TEXT_SIZE, std::nullopt, color});
}

// A button placed with its right edge at `right`; returns its left edge.
template <class Draw>
float button_at(const Row& row, float right, ImVec2 size, bool& clicked, Draw draw) {
    // The size is needed before the button is drawn, so it has to be the one the button will
    // really take; otherwise the right edge and the next button's place are off.
    const float left = right - size.x;
    ImGui::SetCursorScreenPos(ImVec2(left, row.centred(size.y)));
    clicked = draw().clicked;
    return left;
}

void import_progress_bar(float left, float top, float available, const ImportProgress& progress) {
    const ThemePalette& p = current_palette();
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    // The label is clipped, not shortened, at 16 before the end of the space; the lower bound of 1
    // keeps the rectangle from turning inside out in a narrow window.
    ImGui::PushClipRect(ImVec2(left, top - 1), ImVec2(left + std::max(available - 16, 1.0f), top + 40), true);
    label(RichText{progress_text(progress), TEXT_SIZE, std::nullopt, p.text_secondary});
    ImGui::PopClipRect();
    // Measured on a fixed sample with an ascender and a descender, so the bar does not move when
    // the label changes.
    const float bar_top = top + text_extent("Ag").y + 6;
    // The bar keeps at least 120 even when the space is smaller, so it can reach past its column
    // in a very narrow window.
    const float width = std::max(available - 16, 120.0f);
    const ImVec2 min(left, bar_top), max(left + width, bar_top + BAR_HEIGHT);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, im_color(p.background), 5);
    dl->AddRect(min, max, im_color(p.border), 5, 0, 1);
    if (progress.fraction) {
        const float f = std::clamp(*progress.fraction, 0.0f, 1.0f);
        // Any progress above zero shows at least 6, so a start is visible: 1% of 300 would be 3
        // and is drawn as 6, while exactly 0 draws nothing.
        const float fill = std::max(f * width, f > 0 ? 6.0f : 0.0f);
        if (fill > 0) dl->AddRectFilled(min, ImVec2(left + fill, max.y), im_color(p.text), 5);
    } else {
        // Without a known fraction a segment slides back and forth. At a width of 300 it is 84
        // long and its offset swings between 0 and 216, one full swing taking about seven seconds.
        const float segment = 0.28f * width;
        const float t = float(ImGui::GetTime());
        const float x = left + (0.5f + 0.5f * std::sin(0.9f * t)) * std::max(width - segment, 0.0f);
        dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + segment, max.y), im_color(p.text), 5);
    }
}

// The caller says what Cancel means, so the same row serves imports and core installations.
StatusBarAction import_progress_row(const Row& row, const ImportProgress& progress, StatusBarAction cancel_action) {
    StatusBarAction action = StatusBarAction::None;
    float column_right = row.right - 16;
    // Once cancelling has begun there is nothing left to press, and the progress column takes over
    // the button's room.
    if (!progress.cancelling) {
        bool clicked = false;
        const float left = button_at(row, column_right, secondary_button_size("Cancel"), clicked,
                                     [] { return secondary_button("Cancel"); });
        if (clicked) action = cancel_action;
        column_right = left - 12;
    }
    const float left = row.left + 16;
    // Has to match the heights and the gap of 6 used inside import_progress_bar, or the column is
    // no longer centred.
    const float column_height = text_extent("Ag").y + 6 + BAR_HEIGHT;
    import_progress_bar(left, row.centred(column_height), column_right - left, progress);
    return action;
}

// A button of the row's right-hand group.
struct RowButton {
    // Only a view of the text: the characters must outlive the call that places the buttons.
    std::string_view label;
    bool primary;
    StatusBarAction action;
};

// Places the buttons right to left from `right`, the first rightmost; returns the group's
// left edge (`right` without buttons) and sets `action` to a clicked one's.
float place_buttons(const Row& row, float right, std::span<const RowButton> buttons, StatusBarAction& action) {
    float x = right;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const RowButton& b = buttons[i];
        // The gap goes between buttons only, so the returned edge is that of the leftmost button
        // without extra space.
        if (i > 0) x -= ImGui::GetStyle().ItemSpacing.x;
        bool clicked = false;
        x = button_at(row, x, b.primary ? primary_button_size(b.label) : secondary_button_size(b.label), clicked,
                      [&] { return b.primary ? primary_button(b.label) : secondary_button(b.label); });
        // Written only on a click, so a value already in the action survives when nothing is
        // pressed.
        if (clicked) action = b.action;
    }
    return x;
}

// The text cut to `width` with "…" at a character boundary; whole when it fits.
std::string fit_text(std::string_view text, float width) {
    if (text_extent(text).x <= width) return std::string(text);
    const std::string_view ellipsis = "\u2026";
    // Character starts of the text; the longest start that fits with the ellipsis wins.
    std::vector<size_t> starts;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a cut cannot fall inside
    // a character.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    size_t lo = 0, hi = starts.size();  // starts[lo] fits (0 always), hi does not
    // Halves the range until lo and hi are neighbours, which measures only a few candidates even
    // for a long text. It relies on a longer start not being narrower than a shorter one.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        const std::string candidate = std::string(text.substr(0, starts[mid])) + std::string(ellipsis);
        if (text_extent(candidate).x <= width)
            lo = mid;
        else
            hi = mid;
    }
    // With no character fitting, the result is the ellipsis alone, or nothing when even that is
    // too wide; fitted_text then draws nothing and returns 0.
    if (lo == 0 && text_extent(ellipsis).x > width) return {};
    // Spaces before the cut are dropped, so a cut after "Save " reads "Save…".
    std::string cut(text.substr(0, starts[lo]));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + std::string(ellipsis);
}

// A text of the row in at most `width`: cut with "…", the whole text as its tooltip and
// accessible name. Returns the width drawn.
float fitted_text(const Row& row, float x, std::string_view text, float width, Rgba color) {
    const std::string shown = fit_text(text, std::max(width, 0.0f));
    if (shown.empty()) return 0;
    row_text(row, x, shown, color);
    if (shown.size() != text.size()) {
        if (AccessNode* node = access_last()) node->name = std::string(text);
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40);
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    return text_extent(shown).x;
}

// Widths for two texts sharing `room`: each keeps its own width when both fit; otherwise the
// shorter keeps its width when it takes no more than half, and the other gets the rest.
std::pair<float, float> share_room(float room, float a, float b) {
    // The two results never add up to more than the room. With 300 to share, widths of 100 and 400
    // become 100 and 200, while 200 and 200 become 150 each. An absent text of width 0 leaves the
    // whole room to the other.
    room = std::max(room, 0.0f);
    if (a + b <= room) return {a, b};
    const float half = room / 2;
    if (a <= half) return {a, room - a};
    if (b <= half) return {room - b, b};
    return {half, half};
}

StatusBarAction notice_row(const Row& row, const StatusBarView& view) {
    StatusBarAction action = StatusBarAction::None;
    const ThemePalette& p = current_palette();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    // The controls first, from the right: the texts get only what they leave.
    std::vector<RowButton> buttons;
    std::string offer;
    // Files waiting in the Import folder come before the menu offer, which shows only when there
    // are none. The first button pushed is the rightmost, so Add stands to the left of Open
    // Folder, and it appears only when something is ready.
    if (view.inbox.total > 0) {
        buttons.push_back({"Open Folder", false, StatusBarAction::OpenInboxFolder});
        if (view.inbox.ready > 0) buttons.push_back({"Add", true, StatusBarAction::AddFromInbox});
        offer = inbox_offer_text(view.inbox);
    } else if (view.menu_entry_offer) {
        buttons.push_back({"Not Now", false, StatusBarAction::DeclineMenuEntry});
        buttons.push_back({"Add to Menu", true, StatusBarAction::AddMenuEntry});
        offer = std::string(MENU_ENTRY_OFFER);
    }
    const float controls_left = place_buttons(row, row.right - 28, buttons, action);
    // Without buttons the texts run up to the row's right margin; otherwise they stop one gap
    // before the leftmost button.
    const float texts_right = buttons.empty() ? row.right - 16 : controls_left - spacing;

    float x = row.left + 16;
    std::optional<IconId> icon;
    Rgba color = p.text_secondary;
    float fixed = 0;  // what the notice needs besides its text: icon, Dismiss, the gaps
    if (view.notice) {
        // Other kinds of notice keep the secondary colour and have no icon.
        if (view.notice->kind == StatusNoticeKind::Error) color = p.danger, icon = IconId::Warning;
        if (view.notice->kind == StatusNoticeKind::Success) color = p.success, icon = IconId::Check;
        // Has to equal what the drawing below adds to x besides the text. With a spacing of 8 and
        // an icon that is 24 + 8 + 24 + 8 = 64; a control added to the notice must be counted here
        // too, or the offer loses its place.
        fixed = (icon ? 16 + spacing : 0) + spacing + 24 + spacing;
    }
    const float notice_width = view.notice ? text_extent(view.notice->text).x : 0;
    const float offer_width = offer.empty() ? 0 : text_extent(offer).x;
    const auto [notice_room, offer_room] = share_room(texts_right - x - fixed, notice_width, offer_width);

    if (view.notice) {
        if (icon) {
            const ImVec2 min(x, row.centred(16));
            paint_icon(ImGui::GetWindowDrawList(), min, ImVec2(min.x + 16, min.y + 16), *icon, color);
            access_record(AccessRole::Image, icon_name(*icon), std::nullopt, min, ImVec2(min.x + 16, min.y + 16));
            x += 16 + spacing;
        }
        x += fitted_text(row, x, view.notice->text, notice_room, color);
        // If no text was drawn, the last record may be the icon's, so the role is checked before
        // it is marked as live. Errors get the urgent kind.
        if (AccessNode* node = access_last(); node && node->role == AccessRole::Label)
            node->kind = view.notice->kind == StatusNoticeKind::Error ? AccessKind::UrgentLive : AccessKind::Live;
        x += spacing;
        ImGui::SetCursorScreenPos(ImVec2(x, row.centred(24)));
        const Response dismiss = icon_button(IconId::Close, 24, p.text_muted);
        hover_text(dismiss, "Dismiss");
        if (dismiss.clicked) action = StatusBarAction::DismissNotice;
        x += 24 + spacing;
    }
    if (!offer.empty()) {
        // Right-aligned against the buttons, as far left as the notice lets it.
        const float width = std::min(offer_width, std::max(offer_room, 0.0f));
        // The lower bound x keeps the offer from starting over the notice or its Dismiss button.
        fitted_text(row, std::max(texts_right - width, x), offer, width, p.text_secondary);
    }
    return action;
}

std::string counted(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// A running import outranks a queued one, and with neither there is no progress to show. Both the
// pointer and the shared record it points to may be null.
std::optional<ImportProgress> import_status_progress(bool queued, const rom_manager::SharedImportProgress* running,
                                                     bool cancel_set) {
    if (running && *running) {
        // Answered without touching the record or its lock. There is no fraction, so the bar
        // slides, and the cancelling flag removes the Cancel button.
        if (cancel_set) return ImportProgress{std::string(CANCELLING_IMPORT), "", std::nullopt, true};
        // The record is copied under its mutex and the lock ends with the return, so drawing works
        // on a stable copy without holding up whoever updates it.
        std::lock_guard lock((*running)->mutex);
        ImportProgress copy = (*running)->record;
        copy.cancelling = false;
        return copy;
    }
    if (queued) return ImportProgress{std::string(rom_manager::PREPARING_IMPORT), "", std::nullopt, false};
    return std::nullopt;
}

ImportProgress core_install_progress(const cores::CoreInstallTask& task) {
    return ImportProgress{"Installing " + std::string(rom_manager::system_display_name(task.system)) + " support",
                          task.label, task.fraction(), false};
}

// Tests the same sources status_bar draws from; a new kind of content has to be added in both
// places.
bool status_bar_shown(const StatusBarView& view) {
    return view.notice || view.inbox.total > 0 || view.import_progress || view.core_install_progress ||
           view.menu_entry_offer;
}

std::string progress_text(const ImportProgress& progress) {
    std::string text = progress.label;
    if (!progress.detail.empty()) text += " \u00B7 " + shorten_chars(progress.detail, PROGRESS_DETAIL_MAX_CHARS);
    if (progress.fraction) {
        // Clamped before rounding, so the figure stays within 0 to 100: a label "Importing" with
        // 0.456 and no detail reads "Importing  ·  46%".
        const long percent = std::lround(std::clamp(*progress.fraction, 0.0f, 1.0f) * 100);
        text += "  \u00B7  " + std::to_string(percent) + "%";
    }
    return text;
}

std::string inbox_offer_text(const rom_manager::InboxStatus& inbox) {
    std::string joined;
    const auto add = [&](uint64_t n, std::string_view one, std::string_view many) {
        // Counts of zero leave no trace, not even a separator: two new games and one known file
        // give "2 games  ·  1 duplicate in the Import folder".
        if (n == 0) return;
        if (!joined.empty()) joined += "  \u00B7  ";
        joined += counted(n, one, many);
    };
    add(inbox.new_games, "game", "games");
    add(inbox.bios_files, "BIOS file", "BIOS files");
    add(inbox.unsupported, "unsupported file", "unsupported files");
    add(inbox.known, "duplicate", "duplicates");
    return joined + " in the Import folder";
}

StatusBarAction status_bar(const StatusBarView& view) {
    // Every button a row holds is reachable by keys.
    const FocusRegionScope region(uint8_t(FocusRegion::StatusBar));
    // Keeps the row's widget ids apart from equal labels elsewhere in the window; it must be
    // matched by the PopID below on every path.
    ImGui::PushID("velmoria_status_bar");
    ImGui::Dummy(ImVec2(0, 6));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Row row{origin.x, origin.x + ImGui::GetContentRegionAvail().x, origin.y};
    StatusBarAction action = StatusBarAction::None;
    if (view.import_progress)
        action = import_progress_row(row, *view.import_progress, StatusBarAction::CancelImport);
    else if (view.core_install_progress)
        action = import_progress_row(row, *view.core_install_progress, StatusBarAction::CancelCoreInstall);
    else
        action = notice_row(row, view);
    // The rows move the cursor freely, so it is put back and a fixed height reserved: the bar
    // takes the same space whichever row was drawn. The width of 1 avoids widening the window's
    // content.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(1, ROW_HEIGHT));
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PopID();
    return action;
}

void discard_text_pair(ImportProgress) {}

}  // namespace velmoria::ui

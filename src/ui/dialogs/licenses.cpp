/*
 * Draws two modal cards, an about box and a scrolling licence text, and reports the user's choice
 * to the caller by return value. The licence text is cut into rows once, as slices that point into
 * the original text, and every later call reuses that list. On each frame the scroll position is
 * turned into a range of row indices, and just those rows are laid out inside a child window as
 * tall as the full list. This relies on all rows having one fixed height.
 */
#include "ui/dialogs/licenses.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/widgets.hpp"
#include "updates/version.hpp"

namespace velmoria::ui {

namespace {

constexpr std::size_t ROW_CHARS = 84;

// UTF-8 bytes of the form 10xxxxxx continue a character, so skipping them counts code points
// rather than bytes.
bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset after `n` characters of `s`, or npos when `s` has no more than `n`.
std::size_t offset_after_chars(std::string_view s, std::size_t n) {
    // For the bytes of "aé b" and n = 2, the two-byte é counts once and the result is 3, the
    // offset of the space. With n = 4 the string ends first and the result is npos.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (utf8_continuation(static_cast<unsigned char>(s[i]))) continue;
        if (chars == n) return i;
        ++chars;
    }
    return std::string_view::npos;
}

std::atomic<std::size_t> lines_built{0};

}  // namespace

// An empty line yields an empty row, while a newline at the very end adds none. The rows own no
// characters, so `text` must outlive them.
std::vector<std::string_view> split_license_lines(std::string_view text) {
    std::vector<std::string_view> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view rest = text.substr(start, end - start);
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        start = end + 1;
        for (;;) {
            if (offset_after_chars(rest, ROW_CHARS) == std::string_view::npos) {
                rows.push_back(rest);
                break;
            }
            // Looks one character past the limit, so a space in position 85 still permits a full
            // row of 84. With exactly 85 characters the offset is npos and `head` is all of
            // `rest`.
            const std::size_t window = offset_after_chars(rest, ROW_CHARS + 1);
            const std::string_view head = rest.substr(0, window);
            const std::size_t space = head.rfind(' ');
            const std::size_t indent = rest.find_first_not_of(" \t");
            // A break inside the indentation would give a blank row, so such a line stays whole,
            // as does one with no space in the window. These rows exceed 84 characters and are
            // reached by the horizontal scrollbar of the text view.
            if (space == std::string_view::npos || space < indent) {
                rows.push_back(rest);
                break;
            }
            rows.push_back(rest.substr(0, space));
            // Drops just the space at the break. `rest` gets shorter on every pass, which ends the
            // loop.
            rest = rest.substr(space + 1);
        }
    }
    return rows;
}

std::span<const std::string_view> license_lines() {
    // Initialisation of a function-local static runs once even with concurrent first callers, so
    // the counter inside the lambda goes up once.
    static const std::vector<std::string_view> lines = [] {
        lines_built.fetch_add(1);
        return split_license_lines(LICENSE_TEXT);
    }();
    return lines;
}

std::size_t license_lines_builds() { return lines_built.load(); }

// With 100 rows of height 10, a view from 95 to 200 gives {9, 21}: the partly hidden row 9 is kept
// and one spare row follows the bottom edge. A row height of zero or less gives an empty range and
// avoids the division.
RowRange license_visible_range(std::size_t rows, float row_height, float y0, float y1) {
    if (row_height <= 0) return {};
    const auto floor_rows = [](float v) { return v <= 0 ? std::size_t(0) : std::size_t(std::floor(v)); };
    std::size_t first = floor_rows(y0 / row_height);
    std::size_t last = floor_rows(std::ceil(y1 / row_height)) + 1;
    // Near the end the range slides up and keeps its length. For 100 rows of height 10, a view
    // from 950 to 1050 first gives 95 to 106, then {89, 100}.
    if (last > rows) {
        const std::size_t span = last > first ? last - first : 0;
        last = rows;
        first = rows > span ? rows - span : 0;
    }
    return {first, last};
}

// ---- About box ----

std::string about_version_text() { return "Version " + std::string(updates::APP_VERSION); }

std::string about_type_credit(bool display_face) {
    return display_face ? "Type: Inter and Pixelify Sans, SIL Open Font License 1.1."
                        : "Type: Inter, SIL Open Font License 1.1.";
}

void about_body(float width) {
    const ThemePalette& p = current_palette();
    // Falls back to the strong family when no display family is set; if neither is, the title
    // passes on an empty family.
    std::optional<std::string> family = DISPLAY_FAMILY.get();
    if (!family) family = STRONG_FAMILY.get();
    label(RichText{"Velmoria Beta", 33, family, p.text});
    label(RichText{about_version_text(), 13.5f, std::nullopt, p.text_secondary});
    add_space(12);
    label(RichText{"A calm home for the games you own.", 15.5f, std::nullopt, p.text});
    add_space(12);
    for (const std::string& line : {std::string("Games run on libretro cores, each under its own license."),
                                    about_type_credit(display_font_built_in()),
                                    std::string("Velmoria does not include ROMs or BIOS files.")})
        label(RichText{line, 13.5f, std::nullopt, p.text_secondary});
    add_space(18);
}

void about_buttons(AboutChoice& choice) {
    if (primary_button("Done").clicked) choice = AboutChoice::Done;
    ImGui::SameLine();
    if (secondary_button("Legal Notice").clicked) choice = AboutChoice::LegalNotice;
    ImGui::SameLine();
    if (secondary_button("Licenses").clicked) choice = AboutChoice::Licenses;
}

AboutChoice show_about_box() {
    AboutChoice choice = AboutChoice::None;
    const bool close_request = modal_card("about", ABOUT_WIDTH, [&] {
        about_body(ABOUT_WIDTH);
        about_buttons(choice);
    });
    // Applied after the buttons, so a close request wins over a button clicked in the same frame.
    if (close_request) choice = AboutChoice::Done;
    return choice;
}

// ---- Licences viewer ----

void license_rows(std::size_t first, std::size_t last) {
    const std::span<const std::string_view> rows = license_lines();
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(current_palette().text_secondary));
    for (std::size_t i = first; i < last && i < rows.size(); ++i) {
        // A row is a slice without a terminating zero, so both ends are passed.
        ImGui::TextUnformatted(rows[i].data(), rows[i].data() + rows[i].size());
        access_record_last_item(AccessRole::Label, rows[i]);
    }
    ImGui::PopStyleColor();
}

void licenses_text_view(float height) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    ScopedFont mono(MONOSPACE_FAMILY, 13);
    // Must be measured after the font is pushed. The 2 equals the vertical item spacing set above,
    // so consecutive rows advance by exactly `row_h`.
    const float row_h = ImGui::GetTextLineHeight() + 2;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("license_text", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    const std::size_t n = license_lines().size();
    const float y0 = ImGui::GetScrollY();
    const float y1 = y0 + ImGui::GetWindowHeight();
    const RowRange range = license_visible_range(n, row_h, y0, y1);
    const float top = ImGui::GetCursorPosY();
    // Starts the first visible row where it would stand if all the rows above it had been laid
    // out.
    ImGui::SetCursorPosY(top + float(range.first) * row_h);
    license_rows(range.first, range.last);
    // The content is as tall as every row, though only the visible ones were laid out.
    ImGui::SetCursorPosY(top + std::max(row_h * float(n) - 2, 0.0f));
    // Moving the cursor alone does not extend the content; an item has to be submitted there for
    // the scroll range to reach the last row.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void licenses_body(float width, bool& done) {
    label(title_text("Third-party licenses"));
    add_space(12);
    const float screen_h = ImGui::GetMainViewport()->Size.y;
    // The text takes the viewport height less 190, within limits: 600 gives 410, 800 is capped at
    // 560 and 300 is raised to 160.
    licenses_text_view(std::clamp(screen_h - 190, 160.0f, 560.0f));
    add_space(18);
    if (primary_button("Done").clicked) done = true;
}

bool show_licenses_viewer() {
    bool done = false;
    const bool close_request = modal_card("third_party_licenses", LICENSES_WIDTH, [&] { licenses_body(LICENSES_WIDTH, done); });
    return done || close_request;
}

}  // namespace velmoria::ui

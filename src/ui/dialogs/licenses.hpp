#pragma once
// The about box and the licences viewer that the settings window opens in its place.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::ui {

// The built-in text: title, rule, introduction, component list, one block per licence.
extern const std::string_view LICENSE_TEXT;

// Rows of at most 84 characters where a space allows; each row is a slice of `text`.
std::vector<std::string_view> split_license_lines(std::string_view text);
// The rows of LICENSE_TEXT, built once per process on first use.
std::span<const std::string_view> license_lines();
// How many times license_lines() built its list (tests).
std::size_t license_lines_builds();

// The rows first..last-1 to lay out for a view scrolled to y0..y1, rows R high.
struct RowRange {
    std::size_t first = 0, last = 0;
    bool operator==(const RowRange&) const = default;
};
RowRange license_visible_range(std::size_t rows, float row_height, float y0, float y1);

inline constexpr float ABOUT_WIDTH = 420, LICENSES_WIDTH = 720;

enum class AboutChoice : uint8_t { LegalNotice = 0, Licenses = 1, Done = 2, None = 255 };

std::string about_version_text();  // "Version 0.1.0-beta.8"
// The fonts the about box credits: the display face only when the build carries one.
std::string about_type_credit(bool display_face);
void about_body(float width);
void about_buttons(AboutChoice& choice);
// The about box in its modal card; a close request gives Done.
AboutChoice show_about_box();

void license_rows(std::size_t first, std::size_t last);
void licenses_text_view(float height);
void licenses_body(float width, bool& done);
// The licences viewer in its modal card; true when "Done" or a close request ends it.
bool show_licenses_viewer();

}  // namespace velmoria::ui

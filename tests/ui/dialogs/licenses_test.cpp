// The licence text's rows, the visible range of the licences viewer and the about box's font credit.
#include <gtest/gtest.h>

#include <string>

#include "ui/dialogs/licenses.hpp"

using namespace velmoria::ui;

namespace {

std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::string_view r : split_license_lines(text)) out.emplace_back(r);
    return out;
}

}  // namespace

TEST(LicenseLines, WrapAtTheLastSpaceWithinEightyFiveCharacters) {
    const std::string a84(84, 'a');
    EXPECT_EQ(rows_of(a84 + "\n"), std::vector<std::string>{a84});
    EXPECT_EQ(rows_of(a84 + " \n"), (std::vector<std::string>{a84, ""}));
    const std::string hundred = std::string(69, 'b') + " " + std::string(30, 'c');
    EXPECT_EQ(rows_of(hundred + "\n"), (std::vector<std::string>{std::string(69, 'b'), std::string(30, 'c')}));
    const std::string long_address = "https://" + std::string(192, 'x');
    EXPECT_EQ(rows_of(long_address + "\n"), std::vector<std::string>{long_address});
    const std::string indented = "    " + std::string(120, 'd') + " tail";
    EXPECT_EQ(rows_of(indented + "\n"), std::vector<std::string>{indented});
    // The continuation row does not repeat the indentation.
    const std::string words = "    " + std::string(60, 'e') + " " + std::string(40, 'f');
    EXPECT_EQ(rows_of(words + "\n"), (std::vector<std::string>{"    " + std::string(60, 'e'), std::string(40, 'f')}));
    // Empty lines stay, carriage returns go, the final line feed adds no row.
    EXPECT_EQ(rows_of("one\r\n\ntwo\n"), (std::vector<std::string>{"one", "", "two"}));
    EXPECT_EQ(rows_of("no final feed"), std::vector<std::string>{"no final feed"});
    // Characters, not bytes: 84 two-byte characters are one row.
    std::string umlauts;
    for (int i = 0; i < 84; ++i) umlauts += "\u00E4";
    EXPECT_EQ(rows_of(umlauts + "\n").size(), 1u);
    // Rows are slices of the text.
    const std::string text = "alpha\nbeta\n";
    const auto slices = split_license_lines(text);
    EXPECT_EQ(slices[1].data(), text.data() + 6);
}

TEST(LicenseLines, BuiltInTextLayoutAndOneBuild) {
    const std::string_view text = LICENSE_TEXT;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Velmoria: third-party licenses");
    EXPECT_EQ(text.substr(text.find('\n') + 1, 79), std::string(78, '=') + "\n");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_NE(text.find("\nApplies to: Dear ImGui 1.86"), std::string_view::npos);
    EXPECT_NE(text.find("\n    Apache-2.0; https://github.com/openssl/openssl\n"), std::string_view::npos);
    // The display face's licence, and where the image keeps the notices of what it bundles.
    EXPECT_NE(text.find("\nApplies to: Inter 4.0 beta 7 (font), JetBrains Mono (font), Pixelify Sans 0.4.2"),
              std::string_view::npos);
    EXPECT_NE(text.find("The goals of the Open Font License (OFL)"), std::string_view::npos);
    EXPECT_NE(text.find("usr/share/doc/<package>/copyright inside the image"), std::string_view::npos);
    const auto first = license_lines();
    const auto again = license_lines();
    EXPECT_EQ(first.data(), again.data());
    EXPECT_EQ(license_lines_builds(), 1u);
    for (std::string_view row : first) EXPECT_GE(row.data(), text.data());
}

TEST(LicenseLines, VisibleRange) {
    EXPECT_EQ(license_visible_range(100, 10, 0, 95), (RowRange{0, 11}));
    EXPECT_EQ(license_visible_range(100, 10, 500, 595), (RowRange{50, 61}));
    // Past the end the range keeps its length and ends at the last row.
    EXPECT_EQ(license_visible_range(100, 10, 950, 1045), (RowRange{89, 100}));
    EXPECT_EQ(license_visible_range(5, 10, 0, 95), (RowRange{0, 5}));
    EXPECT_EQ(license_visible_range(0, 10, 0, 95), (RowRange{0, 0}));
}

TEST(AboutBox, CreditsTheDisplayFaceOnlyWhenTheBuildCarriesIt) {
    EXPECT_EQ(about_type_credit(true), "Type: Inter and Pixelify Sans, SIL Open Font License 1.1.");
    EXPECT_EQ(about_type_credit(false), "Type: Inter, SIL Open Font License 1.1.");
}

/*
 * Builds and draws the bar for the focused game. show_dock turns a readiness and the facts
 * gathered for it into text, colour and buttons: title and status line start at the left, buttons
 * are placed from the right edge, and a click comes back as a DockAction. dock_facts is where the
 * BIOS and cores folders, the catalog and the clock are consulted. dock_focus_buttons decides both
 * which secondary buttons are drawn and how many the focus can visit, which keeps dock_index in
 * step with the screen.
 */
#include "ui/library/dock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "common/text.hpp"
#include "cores/core_rules.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/title.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

using rom_manager::RomEntry;
using rom_manager::System;

namespace {

inline constexpr std::string_view FAVORITE_ON = "\u2665  Favorite";
inline constexpr std::string_view FAVORITE_OFF = "\u2661  Favorite";

bool is_region_word(std::string_view word) {
    return std::find(REGION_WORDS.begin(), REGION_WORDS.end(), word) != REGION_WORDS.end();
}

// Gates both sides of the HLE path: dock_facts looks for a fallback core only for these systems,
// and the status texts mention one only for them. A system added here gets the lookup and the
// wording together.
bool has_hle_variant(System s) { return s == System::SegaSaturn || s == System::NeoGeo; }

std::string disc_set_text(const RomEntry& game) {
    return game.multi_disc ? rom_manager::multi_disc_status_text(*game.multi_disc) : std::string();
}

std::string system_name(System s) { return std::string(rom_manager::system_display_name(s)); }

// A user-supplied core is settled before the catalog build is looked at. Without a build the
// reason comes from availability, and a platform list is quoted only when it is not empty.
std::string needs_support_text(const RomEntry& game, const DockFacts& facts) {
    if (cores::core_rules(facts.default_core).user_supplied) return "User-supplied FBNeo needed for arcade sets";
    if (!facts.build) {
        if (facts.availability && facts.availability->kind == cores::UnsupportedReason::Kind::OnlyOn &&
            !facts.availability->platforms.empty())
            return "Only on " + facts.availability->platforms + " for now";
        return "Not supported yet";
    }
    const std::string size = download_size_text(facts.build->size);
    if (has_hle_variant(game.system) && facts.hle_core)
        return "Experimental " + facts.build->core_name + " \u00B7 No BIOS needed \u00B7 " + size + " download";
    return "Support not installed \u00B7 " + size + " download";
}

// The name of the core that stands in for a missing BIOS: the Neo Geo one unless the table
// names it otherwise.
std::string_view hle_label(std::string_view core) {
    const std::string_view label = cores::core_rules(core).hle_label;
    return label.empty() ? "Neo Geo AES (US)" : label;
}

// The first line that applies wins, so the order is the priority. A multi-disc PlayStation game
// that was never played shows its disc status, if that text is not empty, and not the BIOS hint.
std::string ready_text(const RomEntry& game, const DockFacts& facts) {
    if (has_hle_variant(game.system) && facts.hle_core && facts.hle_core_installed)
        return "Experimental " + std::string(hle_label(*facts.hle_core)) + " \u00B7 Separate saves";
    if (game.last_played) return "Last played " + relative_time_text(facts.now, *game.last_played);
    if (std::string t = disc_set_text(game); !t.empty()) return t;
    if (game.system == System::PlayStation) return "Optional BIOS can improve compatibility";
    return "Core file found";
}

std::optional<std::string> title_family() {
    if (auto f = DISPLAY_FAMILY.get()) return f;
    return STRONG_FAMILY.get();
}

void dot_label() { label(RichText{"\u00B7", 13.5f, std::nullopt, current_palette().text_secondary}); }

void dock_status_line(const RomEntry& game, const DockInstallState& install, DockReadiness readiness,
                      const DockFacts& facts) {
    const ThemePalette& p = current_palette();
    label(RichText{system_name(game.system), 13, std::nullopt, p.text_secondary});
    const std::vector<std::string> tags = dock_tag_labels(game.title);
    // With no tags, the dot before them is left out too. The tags USA and Disc 2 make the line
    // read: system, USA, Disc 2, status, with a dot between each.
    if (!tags.empty()) {
        std::string joined;
        for (const std::string& t : tags) joined += (joined.empty() ? "" : " \u00B7 ") + t;
        ImGui::SameLine();
        dot_label();
        ImGui::SameLine();
        label(RichText{joined, 13, std::nullopt, p.text_muted});
    }
    ImGui::SameLine();
    dot_label();
    ImGui::SameLine();
    label(RichText{dock_status_text(game, install, readiness, facts), 13, std::nullopt, dock_status_color(readiness)});
}

void dock_title(const RomEntry& game, const DockInstallState& install, DockReadiness readiness,
                const DockFacts& facts) {
    // The group makes its starting x the left edge for new lines, so the status line begins under
    // the title and not at the window's own indent.
    ImGui::BeginGroup();
    label(RichText{dock_title_text(game.title), 22, title_family(), current_palette().text});
    dock_status_line(game, install, readiness, facts);
    ImGui::EndGroup();
}

struct PlacedButton {
    std::string label;
    DockAction action = DockAction::None;
    bool primary = false;
    bool installing = false;  // the plain disabled button
    float min_width = 0;
    ImVec2 size{0, 0};
    std::optional<uint64_t> focus_index;  // position in the focus list, secondary only
};

ImVec2 plain_button_size(std::string_view text) {
    // Works out the size ImGui::Button would choose for itself, text plus frame padding on both
    // sides: text of 90 by 14 with padding of 8 by 4 gives 106 by 22. dock_buttons needs the width
    // before it can place the button.
    const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return ImVec2(t.x + 2 * pad.x, t.y + 2 * pad.y);
}

float favorite_min_width() {
    // The two hearts can differ in width. Sizing for the wider label keeps the button the same
    // when it is toggled; otherwise Edit, placed to its left, would shift.
    const float widest = std::max(text_size(PROPORTIONAL_FAMILY, 14, FAVORITE_ON).x,
                                  text_size(PROPORTIONAL_FAMILY, 14, FAVORITE_OFF).x);
    return std::ceil(2 * ImGui::GetStyle().FramePadding.x + widest);
}

bool is_favorite(const rom_manager::Library& library, const std::string& id) {
    return std::find(library.favorites.begin(), library.favorites.end(), id) != library.favorites.end();
}

struct DockFrame {
    const DockInput& in;
    DockReadiness readiness;
    const DockFacts& facts;
};

// The buttons in drawing order: from the right edge leftwards.
std::vector<PlacedButton> dock_button_list(const DockFrame& d) {
    const DockInput& in = d.in;
    std::vector<PlacedButton> out;
    if (in.install.installing) {
        // Clamping keeps out-of-range progress between 0% and 100%; 0.426 becomes 43%. This button
        // takes the primary one's place and carries None, so the dock cannot start an installation
        // while one is running.
        const long percent = std::lround(std::clamp(in.install.progress, 0.0f, 1.0f) * 100);
        PlacedButton b{"Installing " + std::to_string(percent) + "%", DockAction::None, false, true};
        b.size = plain_button_size(b.label);
        out.push_back(b);
    } else if (auto primary = dock_primary(in.game, d.readiness, d.facts)) {
        PlacedButton b{primary->label, primary->action, true};
        b.size = primary_button_size(b.label);
        out.push_back(b);
    }
    const std::vector<DockAction> focusable = dock_focus_buttons(d.readiness);
    // Walks the list backwards because drawing runs from right to left, so Edit and Favorite
    // appear on screen in list order with the primary button to their right. focus_index keeps the
    // list position, which is what dock_index counts. Testing before the decrement takes effect
    // ends the loop at 0 although the index is unsigned.
    for (size_t i = focusable.size(); i-- > 0;) {
        PlacedButton b;
        b.action = focusable[i];
        b.focus_index = i;
        if (b.action == DockAction::Favorite) {
            b.label = std::string(is_favorite(in.library, in.game.id) ? FAVORITE_ON : FAVORITE_OFF);
            b.min_width = favorite_min_width();
        } else {
            b.label = "Edit";
        }
        b.size = secondary_button_size(b.label, b.min_width);
        out.push_back(b);
    }
    return out;
}

// A clicked button keeps the focus, so Enter does again what the click did.
void focus_clicked(LibraryFocus& focus, FocusArea area, uint8_t dock_index) {
    focus.region = FocusRegion::Library;
    focus.area = area;
    focus.dock_index = dock_index;
}

DockAction dock_buttons(const DockFrame& d, ImVec2 row_min, ImVec2 row_max) {
    LibraryFocus& focus = d.in.focus;
    DockAction slot = DockAction::None;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right = row_max.x;
    // Each button ends where the one before it began, less the spacing. With a right edge of 800,
    // spacing 8 and a primary button 120 wide, that button starts at 680 and the next one ends at
    // 672.
    for (const PlacedButton& b : dock_button_list(d)) {
        const float left = right - b.size.x;
        ImGui::SetCursorScreenPos(
            ImVec2(left, std::floor(row_min.y + (row_max.y - row_min.y - b.size.y) / 2)));
        right = left - spacing;
        if (b.installing) {
            ImGui::BeginDisabled();
            ImGui::Button(b.label.c_str(), b.size);
            access_record_last_item(AccessRole::Button, b.label);
            ImGui::EndDisabled();
            continue;
        }
        // Heard out of sight of the dock's title, a button names its game: "Play Quiet Harbor".
        const std::string spoken = b.label + " " + rom_manager::display_title(d.in.game.title);
        if (b.primary) {
            const Response r = primary_button(b.label);
            access_set_name(r.id, spoken);
            // The outline shows only while keys or a pad drive the focus. The accessibility focus
            // on the next line ignores that, but needs the library region to hold the focus.
            paint_focus_outline(r, focus.keyboard && focus.area == FocusArea::DockPrimary);
            access_focus_last(focus.region == FocusRegion::Library && focus.area == FocusArea::DockPrimary);
            if (r.clicked) {
                slot = b.action;
                // dock_index is handed back unchanged, so the place among the secondary buttons
                // survives a click on the primary one.
                focus_clicked(focus, FocusArea::DockPrimary, focus.dock_index);
            }
            continue;
        }
        const Response r = secondary_button(b.label, b.min_width);
        if (b.action != DockAction::Favorite) access_set_name(r.id, spoken);
        // Installing and primary buttons have left the loop body by now, and dock_button_list sets
        // focus_index on all the others, so it holds a value here.
        const bool focused = focus.area == FocusArea::DockSecondary && focus.dock_index == *b.focus_index;
        paint_focus_outline(r, focus.keyboard && focused);
        access_focus_last(focus.region == FocusRegion::Library && focused);
        if (r.clicked) {
            slot = b.action;
            focus_clicked(focus, FocusArea::DockSecondary, uint8_t(*b.focus_index));
        }
    }
    return slot;
}

DockAction dock_layout(const DockFrame& d, ImVec2 min, ImVec2 max) {
    ImGui::SetCursorScreenPos(min);
    dock_title(d.in.game, d.in.install, d.readiness, d.facts);
    ImGui::PushID("dock_buttons");
    const DockAction action = dock_buttons(d, min, max);
    ImGui::PopID();
    return action;
}

}  // namespace

DockReadiness dock_readiness(cores::GameReadiness readiness) {
    switch (readiness) {
        case cores::GameReadiness::Ready: return DockReadiness::Ready;
        case cores::GameReadiness::DiscsMissing: return DockReadiness::DiscsMissing;
        case cores::GameReadiness::FileMissing: return DockReadiness::FileMissing;
        case cores::GameReadiness::NeedsBios: return DockReadiness::NeedsBios;
        case cores::GameReadiness::NeedsSupport: return DockReadiness::NeedsSupport;
    }
    // Reached only by a value outside the enumerators. FileMissing is the cautious answer, as
    // dock_primary offers no button for it.
    return DockReadiness::FileMissing;
}

DockFacts dock_facts(const RomEntry& game, DockReadiness readiness) {
    DockFacts f;
    f.now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
    // The other states need nothing beyond the clock for their text and buttons, so they skip the
    // folder and catalog lookups. This matters because the dock gathers its facts again each time
    // show_dock(in) draws it.
    if (readiness != DockReadiness::Ready && readiness != DockReadiness::NeedsSupport) return f;
    const fs::path bios = rom_manager::bios_dir();
    if (has_hle_variant(game.system)) f.hle_core = cores::hle_fallback_core(game, bios);
    if (readiness == DockReadiness::Ready) {
        if (f.hle_core) f.hle_core_installed = cores::is_core_installed(*f.hle_core, resource_root("cores"));
        return f;
    }
    f.default_core = cores::default_core_for_entry(game);
    // Availability is asked only when no build was found, which is the one case where
    // needs_support_text reads it.
    if (auto choice = cores::find_core_build(game)) {
        f.build = DockFacts::CatalogBuild{choice->core->name, choice->build->size};
    } else {
        f.availability = cores::core_availability(game);
    }
    return f;
}

std::string dock_title_text(std::string_view stored_title) {
    return shorten_chars(rom_manager::display_title(stored_title), DOCK_TITLE_MAX_CHARS);
}

std::vector<std::string> dock_tag_labels(std::string_view stored_title) {
    std::vector<std::string> labels;
    for (std::string_view tag : rom_manager::split_title_tags(stored_title).tags) {
        std::vector<std::string_view> parts;
        // Splits the tag at its commas and trims each part, so "USA,Europe" and "USA, Europe" both
        // come out as "USA, Europe". A tag without a comma gives a single part.
        for (size_t start = 0;;) {
            const size_t comma = tag.find(',', start);
            parts.push_back(trim_ws(tag.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // One part that is no region word drops the whole tag, as in "USA, Beta". Testing for an
        // empty list means that the tags "Disc 1" and "USA", in that order, give only "Disc 1".
        if (labels.empty() && std::all_of(parts.begin(), parts.end(), is_region_word)) {
            std::string joined;
            for (std::string_view p : parts) joined += (joined.empty() ? "" : ", ") + std::string(p);
            labels.push_back(joined);
        } else if (tag.size() >= 5 && tag.starts_with("Disc ")) {
            labels.emplace_back(tag);
        }
    }
    return labels;
}

std::string relative_time_text(int64_t now, uint64_t then) {
    // A negative now is caught before the cast, which would make it huge, and a then in the future
    // counts as 0 instead of wrapping. With now 100 and then 160 the text is "just now".
    const uint64_t e = now < 0 || uint64_t(now) < then ? 0 : uint64_t(now) - then;
    if (e < 60) return "just now";
    if (e < 3600) return std::to_string(e / 60) + "m ago";
    if (e < 86400) return std::to_string(e / 3600) + "h ago";
    // The bounds count elapsed seconds, not calendar days: 86400 to 172799 is "yesterday" and
    // 172800 gives "2d ago".
    if (e < 172800) return "yesterday";
    return std::to_string(e / 86400) + "d ago";
}

std::string download_size_text(uint64_t bytes) {
    char buf[32];
    // Megabytes are decimal: 12340000 bytes gives "12.3 MB", while 20000 bytes, or 0, is lifted to
    // "0.1 MB".
    std::snprintf(buf, sizeof buf, "%.1f MB", std::max(double(bytes) / 1e6, 0.1));
    return buf;
}

std::string dock_status_text(const RomEntry& game, const DockInstallState& install, DockReadiness readiness,
                             const DockFacts& facts) {
    // A running installation replaces every other status text. The colour comes from readiness
    // alone, so the line keeps the accent colour while the game is not Ready.
    if (install.installing) return "Installing support\u2026";
    switch (readiness) {
        case DockReadiness::DiscsMissing: {
            std::string t = disc_set_text(game);
            return t.empty() ? "Multi-disc set incomplete" : t;
        }
        case DockReadiness::FileMissing: return "Game file not found \u00B7 add it again to bring this game back";
        case DockReadiness::NeedsBios:
            if (game.system == System::NeoGeo) return "Add neogeo.zip (MVS) or aes.zip (AES) to the BIOS folder";
            return "Add a " + system_name(game.system) + " BIOS file to play";
        case DockReadiness::NeedsSupport: return needs_support_text(game, facts);
        case DockReadiness::OpensInDolphinApp:
            return "Opens in Dolphin \u00B7 in-app " + system_name(game.system) + " isn\u2019t stable here yet";
        case DockReadiness::Ready: break;
    }
    return ready_text(game, facts);
}

Rgba dock_status_color(DockReadiness readiness) {
    const ThemePalette& p = current_palette();
    return readiness == DockReadiness::Ready ? p.text_muted : p.accent;
}

std::optional<DockPrimary> dock_primary(const RomEntry& game, DockReadiness readiness, const DockFacts& facts) {
    // DiscsMissing is treated like Ready: the action is Play, and last_played changes only the
    // wording. NeedsSupport offers an installation only when the facts hold a build, and otherwise
    // leads to the cores folder.
    switch (readiness) {
        case DockReadiness::Ready:
        case DockReadiness::DiscsMissing: return DockPrimary{game.last_played ? "Resume" : "Play", DockAction::Play};
        case DockReadiness::FileMissing: return std::nullopt;
        case DockReadiness::NeedsBios: return DockPrimary{"Open BIOS Folder", DockAction::OpenBiosFolder};
        case DockReadiness::NeedsSupport:
            if (facts.build) return DockPrimary{"Install Support", DockAction::InstallSupport};
            return DockPrimary{"Open Cores Folder", DockAction::OpenCoresFolder};
        case DockReadiness::OpensInDolphinApp: return DockPrimary{"Play on Dolphin", DockAction::PlayOnDolphin};
    }
    return std::nullopt;
}

std::vector<DockAction> dock_focus_buttons(DockReadiness readiness) {
    // List order is the focus order. Favorite is present in the first three states only, so a
    // dock_index of 1 is valid for those and out of range for the rest.
    switch (readiness) {
        case DockReadiness::Ready:
        case DockReadiness::DiscsMissing:
        case DockReadiness::OpensInDolphinApp: return {DockAction::Edit, DockAction::Favorite};
        default: return {DockAction::Edit};
    }
}

std::vector<DockAction> dock_focus_buttons(cores::GameReadiness readiness) {
    return dock_focus_buttons(dock_readiness(readiness));
}

DockAction show_dock(const DockInput& in, DockReadiness readiness, const DockFacts& facts) {
    ImGui::PushID("velmoria_dock");
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + ImGui::GetContentRegionAvail().x, min.y + DOCK_CONTENT_HEIGHT);
    const DockAction action = dock_layout(DockFrame{in, readiness, facts}, min, max);
    // The dock takes exactly its height, whatever its rows measured.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(max.x - min.x, DOCK_CONTENT_HEIGHT));
    ImGui::PopID();
    return action;
}

uint8_t show_dock(const DockInput& in) {
    const DockReadiness readiness = dock_readiness(in.readiness);
    // One converted readiness goes to both calls, so the facts match the state that is drawn.
    // Without a click the byte is 255, the value of None.
    return uint8_t(show_dock(in, readiness, dock_facts(in.game, readiness)));
}

uint8_t dock_button_count(cores::GameReadiness readiness) {
    return uint8_t(dock_focus_buttons(readiness).size());
}

DockHooks dock_hooks() {
    // show_dock is overloaded, so the lambda is what selects the one-argument version for the
    // hook; dock_button_count has a single form and can be passed by name.
    return DockHooks{[](const DockInput& in) { return show_dock(in); }, dock_button_count};
}

}  // namespace velmoria::ui

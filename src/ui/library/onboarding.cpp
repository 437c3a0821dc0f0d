/*
 * Lays out the welcome screen from top to bottom, carrying a running y from the sample tiles
 * through the heading and invitation to the buttons and the shortcut line. Everything is placed at
 * absolute positions, and the whole area is reserved in the window's layout at the end. Keys on a
 * tile and clicks on a button write to the same one-action slot, so a later control replaces what
 * an earlier one stored in that frame. The button row is centred with the width measured on an
 * earlier frame, which the window's state storage keeps.
 */
#include "ui/library/onboarding.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/library/focus.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/screen_text.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

constexpr float HEADING_SIZE = 44, INVITATION_SIZE = 15.5f, SHORTCUT_SIZE = 12.5f;

// The display face when loaded, else the strong one, else the default.
std::optional<std::string> heading_family() {
    // A family can be configured and still not be loaded, so both are checked before it is used.
    for (const FamilyCell* cell : {&DISPLAY_FAMILY, &STRONG_FAMILY})
        if (auto family = cell->get(); family && family_loaded(*family)) return family;
    return std::nullopt;
}

// A label centred in [left, left + width] with its top at y; returns its bottom.
float centred_label(float left, float width, float y, const MeasuredText& text, Rgba color) {
    draw_label(ImVec2(left + (width - text.extent.x) / 2, y), text, color);
    return y + text.extent.y;
}

// A tile takes the keyboard focus, so keys reach the screen in reading order; Enter or
// Space on it adds games, as the screen invites.
void tile_focus(const OnboardingTile& tile, ImVec2 min, ImVec2 max, std::optional<LibraryAction>& slot) {
    // The label is a string_view, so its end is passed along instead of relying on a terminating
    // zero. The labels have to differ, or two tiles would share one focus id.
    const ImGuiID id = ImGui::GetID(tile.label.data(), tile.label.data() + tile.label.size());
    ImGui::ItemAdd(ImRect(min, max), id);
    if (key_focus_shown(id)) {
        paint_focus_ring(ImGui::GetWindowDrawList(), min, max, 12);
        if (activation_key_pressed()) slot = LibraryAction::plain(LibraryActionKind::AddGames);
    }
    access_record(AccessRole::Image, tile.label, std::nullopt, min, max, id);
}

}  // namespace

float onboarding_top_space(float available_height) {
    // Before snapping, a height of 500 gives 70, while 200 gives 28 and is raised to 32, and 1000
    // gives 140 and is cut to 120.
    return snap_32(std::clamp(0.14f * available_height, 32.0f, 120.0f));
}

float onboarding_buttons(float remembered_width, std::optional<LibraryAction>& slot, ImGuiID memory_id) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    // With 800 available and 300 remembered the row starts 250 in. On the first frame the
    // remembered width is 0, so the row starts at the middle; a row wider than the window starts
    // at its left edge.
    const float lead = snap_32(std::max((ImGui::GetContentRegionAvail().x - remembered_width) * 0.5f, 0.0f));
    ImGui::SetCursorScreenPos(ImVec2(row.x + lead, row.y));
    const Response add = primary_button("Add Games");
    if (add.clicked) slot = LibraryAction::plain(LibraryActionKind::AddGames);
    ImGui::SameLine();
    // Centred on the taller primary button, as a row centres its items.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row.y + std::max(0.0f, (add.max.y - add.min.y - 32) / 2)));
    const Response open = secondary_button("Open Import Folder");
    if (open.clicked) slot = LibraryAction::plain(LibraryActionKind::OpenImportFolder);
    const float measured = open.max.x - add.min.x;
    // The measured width does not depend on where the row starts, so the next frame is centred and
    // the requests stop. The half-pixel tolerance keeps rounding differences from asking for
    // frames without end.
    if (std::fabs(measured - remembered_width) > 0.5f) {
        ImGui::GetStateStorage()->SetFloat(memory_id, measured);
        request_repaint();
    }
    return std::max(add.max.y, open.max.y);
}

void show_onboarding(bool files_hovering, std::optional<LibraryAction>& slot) {
    const FocusRegionScope region(uint8_t(FocusRegion::Onboarding));
    const ThemePalette& p = current_palette();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImGuiID region_id = ImGui::GetID("onboarding");
    float y = origin.y + onboarding_top_space(avail.y);

    // The tiles: hover only, no clicks.
    const ImVec2 strip_min(origin.x + (avail.x - ONBOARDING_STRIP_WIDTH) / 2, y);
    const ImVec2 strip_max(strip_min.x + ONBOARDING_STRIP_WIDTH, y + ONBOARDING_TILE_HEIGHT);
    ImGui::SetCursorScreenPos(strip_min);
    ImGui::ItemSize(ImVec2(ONBOARDING_STRIP_WIDTH, ONBOARDING_TILE_HEIGHT));
    // ItemAdd is false when the strip is clipped away, and the painting is skipped then.
    if (ImGui::ItemAdd(ImRect(strip_min, strip_max), ImGui::GetID("onboarding_tiles"))) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (const OnboardingTile& tile : ONBOARDING_TILES) {
            const ImVec2 min(strip_min.x + tile.left, strip_min.y);
            paint_placeholder_art(dl, min, ImVec2(min.x + ONBOARDING_TILE_WIDTH, strip_max.y), tile.color,
                                  tile.pattern, tile.label, tile.extension);
        }
        if (files_hovering)
            dl->AddRect(ImVec2(strip_min.x - 8, strip_min.y - 8), ImVec2(strip_max.x + 8, strip_max.y + 8),
                        im_color(p.text), 18, 0, 2);
    }
    // Outside the visibility test above, so the tiles are submitted for keyboard focus even when
    // the strip is clipped.
    for (const OnboardingTile& tile : ONBOARDING_TILES) {
        const ImVec2 min(strip_min.x + tile.left, strip_min.y);
        tile_focus(tile, min, ImVec2(min.x + ONBOARDING_TILE_WIDTH, strip_max.y), slot);
    }
    y = strip_max.y + 30;

    y = centred_label(origin.x, avail.x, y, measure_text(heading_family(), HEADING_SIZE, ONBOARDING_HEADING), p.text);
    y = centred_label(origin.x, avail.x, y + 8, measure_text(std::nullopt, INVITATION_SIZE, ONBOARDING_INVITATION),
                      p.text_secondary);

    ImGui::SetCursorScreenPos(ImVec2(origin.x, y + 20));
    // Seeded with the region's id, so the key differs from that of an equal string hashed under
    // another seed.
    const ImGuiID memory_id = ImHashStr("onboarding_button_row", 0, region_id);
    y = onboarding_buttons(ImGui::GetStateStorage()->GetFloat(memory_id, 0), slot, memory_id) + 18;

    y = centred_label(origin.x, avail.x, y, measure_text(std::nullopt, SHORTCUT_SIZE, ONBOARDING_SHORTCUTS),
                      p.text_muted);
    // The parts were placed by moving the cursor, so one item over the full height tells the
    // window how much content there is and leaves the cursor below it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(avail.x, y - origin.y));
}

}  // namespace velmoria::ui

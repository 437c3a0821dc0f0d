#pragma once
// One game of the collection grid: its art (cover or placeholder tile), favourite mark,
// focus outline, title, system name and readiness badge, and the clicks on it, which
// become LibraryAction values. The card keeps no state: the highlight animation and the
// open context menu live in the toolkit, the cover in the cover cache.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "cores/choice.hpp"
#include "rom_manager/library.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/library/focus.hpp"
#include "ui/library/library_action.hpp"
#include "ui/toolkit/textures.hpp"

namespace velmoria::ui {

using cores::CoreAvailability;
using cores::GameReadiness;
using rom_manager::Library;
using rom_manager::RomEntry;

// The card's colours, fixed per theme (dark while DARK_THEME is set).
struct CardColors {
    Rgba art_background;
    Rgba favorite_disc;
    Rgba text;  // favourite heart, focus outline, title
    Rgba muted;  // hover outline, system name
    Rgba badge;
    Rgba danger;  // "Delete…"
};
inline constexpr CardColors DARK_CARD_COLORS{rgb_hex(0x252528), rgb_hex(0x1C1C1E), rgb_hex(0xF5F5F7),
                                             rgb_hex(0x8E8E93), rgb_hex(0xE6A545), rgb_hex(0xF0706A)};
inline constexpr CardColors LIGHT_CARD_COLORS{rgb_hex(0xF2F2F4), rgb_hex(0xFFFFFF), rgb_hex(0x1D1D1F),
                                              rgb_hex(0x6E6E73), rgb_hex(0x9A5B00), rgb_hex(0xC9342B)};
const CardColors& card_colors();

// What a card says about starting its game; none for a ready game.
struct CardBadge {
    std::string text;
    std::string hover;
    friend bool operator==(const CardBadge&, const CardBadge&) = default;
};
// `availability` is asked only for a game that needs support.
std::optional<CardBadge> card_badge(GameReadiness readiness, rom_manager::System system,
                                    const std::function<CoreAvailability()>& availability);

// The display and short name of a system; "Unknown" and "?" for Unknown.
std::string_view card_system_name(rom_manager::System system);
std::string_view card_system_short_name(rom_manager::System system);

// What a visible card asks about its game each frame. The defaults ask the real cores
// and BIOS folders and the built-in catalog; the cover lookup is the application's (it
// drains finished downloads and then looks up the game), and none draws no cover.
struct CardSources {
    std::function<GameReadiness(std::span<const std::filesystem::path> bios_files, const RomEntry&)> readiness =
        [](std::span<const std::filesystem::path> bios, const RomEntry& g) { return cores::game_readiness(bios, g); };
    std::function<CoreAvailability(const RomEntry&)> availability = [](const RomEntry& g) {
        return cores::core_availability(g);
    };
    std::function<TextureHandle(const RomEntry&)> cover;
};

// The card's rectangles, from its width w: the card is w / 0.8 + 66 high and its art a
// 4:5 portrait at its top.
inline float card_art_height(float width) { return width / 0.8f; }
inline float card_height(float width) { return card_art_height(width) + 66; }
inline float card_title_size(float width) { return width > 280 ? 17.0f : 15.0f; }
inline constexpr float CARD_HIGHLIGHT_TIME = 0.12f;

// Where a cover of `texture` size goes in the art rectangle and which part of it shows:
// close to 4:5 it fills the art, cropped around its centre; otherwise it is fitted,
// centred and standing on the art's bottom edge.
struct CoverPlacement {
    ImVec2 min, max;
    ImVec2 uv0{0, 0}, uv1{1, 1};
};
CoverPlacement place_cover(ImVec2 art_min, ImVec2 art_max, ImVec2 texture);

// The focus ring keeps clear of the selection outline (3 px wide, 3 px outside the art).
inline constexpr float CARD_FOCUS_RING_GAP = 8;

struct GameCardInput {
    const Library& library;
    const RomEntry& game;
    uint64_t grid_index = 0;
    float card_width = 1;
    CardSources& sources;
    const std::optional<std::string>& focused_id;
    FocusArea focus_area = FocusArea::Grid;
    uint64_t focus_grid_index = 0;
    bool scroll_to = false;
    bool focus_ring = false;  // the focus keys or a pad moved is on this card
    uint64_t grid_count = 0;  // the cards in the grid, for a screen reader's "2 of 14"
};

// Draws the card at the cursor and appends zero to three actions.
void game_card(const GameCardInput& in, std::vector<LibraryAction>& actions);
// The items of the card's context menu: "Edit…", "Reload Artwork", a separator, "Delete…".
// Opened by keys, its first item has the focus, the arrows move it and Enter or Space choose.
void card_context_menu(const RomEntry& game, std::vector<LibraryAction>& actions, bool opened_by_keys = false);
// The context menu's body: the menu style, then the items top to bottom.
void card_cell(const RomEntry& game, std::vector<LibraryAction>& actions, bool opened_by_keys = false);

}  // namespace velmoria::ui

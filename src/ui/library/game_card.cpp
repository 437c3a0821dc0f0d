/*
 * Draws one game card of the grid and turns input on it into LibraryAction entries for the caller;
 * the library itself is not changed here. game_card reserves the card's area, stops early when it
 * is out of view, then paints the art, heart, highlight and focus ring, and below them the title
 * and the row with system name and badge. The context menu runs in a popup through card_cell. The
 * card's own accessibility node is recorded after those of its parts, and its details are filled
 * in through access_last.
 */
#include "ui/library/game_card.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "rom_manager/title.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/animation.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/library/placeholder_art.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

using cores::UnsupportedReason;
using rom_manager::System;

constexpr float ART_ROUNDING = 10;
constexpr float META_SIZE = 12;
constexpr float HEART_SIZE = 13;
constexpr float FAVORITE_RADIUS = 12;
constexpr float FAVORITE_INSET = 19;
constexpr float CROP_TOLERANCE = 0.08f;
constexpr std::string_view HEART = "\xE2\x99\xA5";
constexpr std::string_view BADGE_SEPARATOR = " \xC2\xB7 ";

float text_width(ImFont* font, float size, std::string_view text) {
    // The end pointer is passed because a string_view need not end in a null character. FLT_MAX
    // and 0 switch off the width limit and wrapping, so this is the full width on one line.
    return font->CalcTextSizeA(font_px(font, size), FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// A stroke of `width` lying wholly outside [min, max] with the given inner corner radius.
void stroke_outside(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, float width, Rgba color) {
    // ImGui centres a stroke on its path, so the path moves out by half the width: a 3 wide stroke
    // runs 1.5 outside the rectangle. The radius grows by the same amount to keep the corners
    // concentric.
    const float h = width / 2;
    dl->AddRect(ImVec2(min.x - h, min.y - h), ImVec2(max.x + h, max.y + h), im_color(color), rounding + h, 0, width);
}

bool is_favorite(const Library& library, const std::string& id) {
    return std::find(library.favorites.begin(), library.favorites.end(), id) != library.favorites.end();
}

void paint_art(ImDrawList* dl, ImVec2 art_min, ImVec2 art_max, const GameCardInput& in, const std::string& title) {
    // The cover source is optional. If it is unset, or gives an empty handle or one without a
    // size, the placeholder is painted instead.
    const TextureHandle cover = in.sources.cover ? in.sources.cover(in.game) : TextureHandle{};
    if (cover && cover.width > 0 && cover.height > 0) {
        // The background goes first because place_cover may leave part of the art area uncovered.
        dl->AddRectFilled(art_min, art_max, im_color(card_colors().art_background), ART_ROUNDING);
        const CoverPlacement p = place_cover(art_min, art_max, cover.size());
        add_premultiplied_image(dl, cover.im_id(), p.min, p.max, p.uv0, p.uv1, IM_COL32_WHITE, ART_ROUNDING);
        access_record(AccessRole::Image, title, std::nullopt, p.min, p.max);
        return;
    }
    paint_placeholder_art(dl, art_min, art_max, game_accent_color(in.game), placeholder_sprite(title), title);
}

void paint_favorite(ImDrawList* dl, ImVec2 art_min, ImVec2 art_max) {
    const CardColors& c = card_colors();
    // An inset of 19 and a radius of 12 leave 7 between the disc and the top and right edges of
    // the art.
    const ImVec2 centre(art_max.x - FAVORITE_INSET, art_min.y + FAVORITE_INSET);
    dl->AddCircleFilled(centre, FAVORITE_RADIUS, im_color(c.favorite_disc), 0);
    ImFont* font = font_for(PROPORTIONAL_FAMILY, HEART_SIZE);
    const ImVec2 size = font->CalcTextSizeA(font_px(font, HEART_SIZE), FLT_MAX, 0, HEART.data(), HEART.data() + HEART.size());
    const ImVec2 pos(centre.x - size.x / 2, centre.y + 0.5f - size.y / 2);
    dl->AddText(font, font_px(font, HEART_SIZE), pos, im_color(c.text), HEART.data(), HEART.data() + HEART.size());
    access_record(AccessRole::Label, "Favorite", std::nullopt, ImVec2(centre.x - FAVORITE_RADIUS, centre.y - FAVORITE_RADIUS),
                  ImVec2(centre.x + FAVORITE_RADIUS, centre.y + FAVORITE_RADIUS));
}

}  // namespace

const CardColors& card_colors() { return DARK_THEME ? DARK_CARD_COLORS : LIGHT_CARD_COLORS; }

std::string_view card_system_name(System system) { return rom_manager::system_display_name(system); }

std::string_view card_system_short_name(System system) {
    const rom_manager::SystemInfo* info = rom_manager::system_info(system);
    // A system without table data yields "?", so the meta row still has a name to draw.
    return info ? info->short_name : std::string_view("?");
}

std::optional<CardBadge> card_badge(GameReadiness readiness, System system,
                                    const std::function<CoreAvailability()>& availability) {
    const std::string name(card_system_name(system));
    switch (readiness) {
        case GameReadiness::Ready: return std::nullopt;
        case GameReadiness::DiscsMissing: return CardBadge{"Discs missing", "Some discs of this set are missing."};
        case GameReadiness::FileMissing:
            return CardBadge{"File missing", "The game file cannot be found. Add it again to bring this game back."};
        case GameReadiness::NeedsBios:
            return CardBadge{"Needs BIOS", "Add a " + name + " BIOS file to play. Velmoria never ships BIOS files."};
        case GameReadiness::NeedsSupport: break;
    }
    // Availability is asked for only here, so cards in the other states never pay for the lookup.
    // An empty answer means no reason against support was given, and the badge then says that it
    // is not installed yet.
    const CoreAvailability why = availability ? availability() : CoreAvailability{};
    if (!why) return CardBadge{"Needs support", name + " support is not installed yet."};
    switch (why->kind) {
        case UnsupportedReason::Kind::OnlyOn:
            return CardBadge{"Only on " + why->platforms, cores::unsupported_system_text(*why, name)};
        case UnsupportedReason::Kind::ManualSetup:
            return CardBadge{"Manual setup", cores::unsupported_system_text(*why, name)};
        case UnsupportedReason::Kind::NotSupported: break;
    }
    return CardBadge{"Not supported", cores::unsupported_system_text(*why, name)};
}

CoverPlacement place_cover(ImVec2 art_min, ImVec2 art_max, ImVec2 texture) {
    const float aw = art_max.x - art_min.x, ah = art_max.y - art_min.y;
    CoverPlacement p{art_min, art_max};
    // Written as a negated test so that NaN sizes are turned away along with zero and negative
    // ones. The result is then the whole art area with the default texture coordinates.
    if (!(texture.x > 0 && texture.y > 0 && aw > 0 && ah > 0)) return p;
    const float ratio = (texture.x / texture.y) / (aw / ah);
    // A shape within 8% of the art area's fills it and loses a little at two opposite edges. At a
    // ratio of 1.05 the cover is slightly too wide, and u runs from about 0.024 to 0.976 while v
    // keeps its full range.
    if (std::fabs(ratio - 1) <= CROP_TOLERANCE) {
        if (ratio > 1) {
            p.uv0 = ImVec2(0.5f - 0.5f / ratio, 0);
            p.uv1 = ImVec2(0.5f + 0.5f / ratio, 1);
        } else {
            p.uv0 = ImVec2(0, 0.5f - 0.5f * ratio);
            p.uv1 = ImVec2(1, 0.5f + 0.5f * ratio);
        }
        return p;
    }
    // Other shapes are shown whole, centred across and resting on the bottom edge. In a 200 by 300
    // area a square cover has ratio 1.5 and becomes 200 by 200 with 100 free above it; a ratio of
    // 0.5 gives 100 by 300 with 50 free on each side.
    const ImVec2 size = ratio > 1 ? ImVec2(aw, ah / ratio) : ImVec2(aw * ratio, ah);
    const float left = art_min.x + (aw - size.x) / 2;
    p.min = ImVec2(left, art_max.y - size.y);
    p.max = ImVec2(left + size.x, art_max.y);
    return p;
}

void game_card(const GameCardInput& in, std::vector<LibraryAction>& actions) {
    const float w = std::max(1.0f, in.card_width);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Scoping by game id ties the menu and the highlight animation to the game, not to its place
    // in the grid. Two cards with the same id in one window would share that state. Both ways out
    // of the function must pop it again.
    ImGui::PushID(in.game.id.data(), in.game.id.data() + in.game.id.size());
    const ImGuiID id = window->GetID("game_card");
    const ImGuiID highlight_id = window->GetID("highlight");

    const Response r = interact(id, ImVec2(w, card_height(w)));
    // Comes before the visibility test, since the card to scroll to may well be out of view. The
    // 20 on each side keeps it off the edge.
    if (in.scroll_to) ImGui::ScrollToRect(window, ImRect(r.min.x - 20, r.min.y - 20, r.max.x + 20, r.max.y + 20));
    if (!r.visible) {
        ImGui::PopID();
        return;
    }

    // Asked for only on visible cards, as are the cover and the availability. Unlike the cover
    // source, this one is called without a test, so the caller must set it.
    const GameReadiness readiness = in.sources.readiness(in.library.bios_files, in.game);
    // The second test keeps the focused game's card highlighted while the focus itself is in the
    // dock.
    const bool target = (in.focus_area == FocusArea::Grid && in.focus_grid_index == in.grid_index) ||
                        (in.focused_id && *in.focused_id == in.game.id);
    const float a = animate_bool(highlight_id, target, CARD_HIGHLIGHT_TIME);

    const CardColors& colors = card_colors();
    ImDrawList* dl = window->DrawList;
    const std::string title = rom_manager::display_title(in.game.title);
    const ImVec2 art_min = r.min, art_max(r.min.x + w, r.min.y + card_art_height(w));

    paint_art(dl, art_min, art_max, in, title);
    if (is_favorite(in.library, in.game.id)) paint_favorite(dl, art_min, art_max);
    // The stroke thickens with the animation up to 3, starting 3 outside the art; its radius of 13
    // is the art's 10 plus that gap. The thin hover line waits until the highlight has faded out
    // completely.
    if (a > 0)
        stroke_outside(dl, ImVec2(art_min.x - 3, art_min.y - 3), ImVec2(art_max.x + 3, art_max.y + 3), 13, 3 * a,
                       colors.text);
    else if (r.hovered)
        stroke_outside(dl, art_min, art_max, ART_ROUNDING, 1, colors.muted);

    if (in.focus_ring) paint_focus_ring(dl, r.min, r.max, ART_ROUNDING, CARD_FOCUS_RING_GAP);

    // The card that holds the library's keys opens its menu on the Menu key or Shift+F10.
    const bool has_keys = in.focus_area == FocusArea::Grid && in.focus_grid_index == in.grid_index;
    const bool menu_by_keys = has_keys && menu_key_pressed();
    // The id must come from the same name and id scope as the popup below, or the key would open a
    // popup that nobody draws. menu_by_keys is true only in the frame of the key press;
    // card_context_menu remembers it after that.
    if (menu_by_keys) ImGui::OpenPopupEx(ImGui::GetID("card_menu"));
    // The right click is tested against the last ImGui item, so an item submitted between the card
    // and this call would take the menu away from the card.
    if (ImGui::BeginPopupContextItem("card_menu", ImGuiPopupFlags_MouseButtonRight)) {
        card_cell(in.game, actions, menu_by_keys);
        ImGui::EndPopup();
    }

    // Title, then the meta row: system name and badge.
    const float title_size = card_title_size(w);
    ImFont* title_font = font_for(PROPORTIONAL_FAMILY, title_size);
    const std::vector<std::string> rows = wrap_rows(title_font, title_size, title, w, 2);
    ImVec2 pos(r.min.x, art_max.y + 10);
    for (const std::string& row : rows) {
        dl->AddText(title_font, font_px(title_font, title_size), pos, im_color(colors.text), row.data(), row.data() + row.size());
        pos.y += title_size;
    }
    access_record(AccessRole::Label, title, std::nullopt, ImVec2(r.min.x, art_max.y + 10), ImVec2(r.max.x, pos.y));

    const std::optional<CardBadge> badge = card_badge(readiness, in.game.system, [&] {
        return in.sources.availability(in.game);
    });
    ImFont* meta_font = font_for(PROPORTIONAL_FAMILY, META_SIZE);
    const std::string badge_text = badge ? std::string(BADGE_SEPARATOR) + badge->text : std::string();
    const float b = badge ? text_width(meta_font, META_SIZE, badge_text) : 0;
    std::string_view name = card_system_name(in.game.system);
    // The short name is used when the full one and the badge do not fit together: 110 plus 70
    // exceeds a card width of 160. The choice must be made before n is measured, because the badge
    // starts where the name ends.
    if (text_width(meta_font, META_SIZE, name) + b > w) name = card_system_short_name(in.game.system);
    // The row follows the number of title rows actually drawn. With a title size of 15, two rows
    // put it 43 below the art and one row puts it 28 below.
    const float meta_y = art_max.y + 10 + title_size * float(rows.size()) + 3;
    const float n = text_width(meta_font, META_SIZE, name);
    dl->AddText(meta_font, font_px(meta_font, META_SIZE), ImVec2(r.min.x, meta_y), im_color(colors.muted), name.data(),
                name.data() + name.size());
    access_record(AccessRole::Label, name, std::nullopt, ImVec2(r.min.x, meta_y),
                  ImVec2(r.min.x + n, meta_y + META_SIZE));
    if (badge) {
        dl->AddText(meta_font, font_px(meta_font, META_SIZE), ImVec2(r.min.x + n, meta_y), im_color(colors.badge),
                    badge_text.data(), badge_text.data() + badge_text.size());
        access_record(AccessRole::Label, badge->text, std::nullopt, ImVec2(r.min.x + n, meta_y),
                      ImVec2(r.min.x + n + b, meta_y + META_SIZE));
        if (r.hovered) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(badge->hover.data(), badge->hover.data() + badge->hover.size());
            access_record_last_item(AccessRole::Label, badge->hover);
            ImGui::EndTooltip();
        }
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    access_record(AccessRole::Button, title, std::nullopt, r.min, r.max, id);
    // Refers to the node recorded just above, so nothing may be recorded between the two calls. A
    // null result skips the details.
    if (AccessNode* node = access_last()) {
        node->kind = AccessKind::GameCard;
        // Its system and, when it cannot simply start, why: "Game Boy · Needs support".
        node->description = std::string(card_system_name(in.game.system));
        if (badge) node->description += std::string(BADGE_SEPARATOR) + badge->text;
        // Positions count from 1. The total is never below the position: index 4 with a count of 3
        // is reported as 5 of 5.
        access_list_item_last(int(in.grid_index + 1), int(std::max<uint64_t>(in.grid_count, in.grid_index + 1)));
        node->focused = in.focus_area == FocusArea::Grid && in.focus_grid_index == in.grid_index;
    }

    if (r.clicked) {
        actions.push_back(LibraryAction::focus(in.game.id));
        actions.push_back(LibraryAction::focus_index(in.grid_index));
        // MouseClickedLastCount still holds 2 when the button comes up, and keeps it until the
        // next press. Requiring hover and a release in this frame ties that count to the present
        // click. Launching is limited to the two states for which the dock offers Play.
        const bool double_click = r.hovered && ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] == 2 &&
                                  ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        if (double_click && (readiness == GameReadiness::Ready || readiness == GameReadiness::DiscsMissing))
            actions.push_back(LibraryAction::launch(in.game.id));
    }
    ImGui::PopID();
}

void card_context_menu(const RomEntry& game, std::vector<LibraryAction>& actions, bool opened_by_keys) {
    // Opened by keys, the menu keeps its focus shown and takes the keys itself (the main
    // window's own navigation is off).
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID keys_key = ImGui::GetID("opened_by_keys");
    // opened_by_keys is true only in the opening frame, so it is kept in the popup's own storage
    // for the frames that follow. Writing it at each opening also clears it when the menu is next
    // opened with the mouse.
    if (ImGui::IsWindowAppearing()) memory->SetBool(keys_key, opened_by_keys);
    const bool keys = memory->GetBool(keys_key, false);
    std::vector<ListItem> items;
    const auto item = [&](const char* label) {
        const ImGuiID id = ImGui::GetID(label);
        // An empty list marks the first entry, which takes the focus once, as the popup appears.
        // Without the highlight line below, ImGui could keep the focus hidden after mouse use.
        if (keys && items.empty() && ImGui::IsWindowAppearing()) ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
        if (keys && GImGui->NavId == id) GImGui->NavDisableHighlight = false;
        bool chosen = ImGui::MenuItem(label);
        items.push_back(ListItem{id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
        // MenuItem closes the popup itself when it is chosen, but this path bypasses it and has to
        // close the popup on its own.
        if (!chosen && keys && has_keyboard_focus(id) && activation_key_pressed()) {
            chosen = true;
            ImGui::CloseCurrentPopup();
        }
        return chosen;
    };
    if (item("Edit\xE2\x80\xA6")) actions.push_back(LibraryAction::edit(game.id));
    access_record_last_item(AccessRole::Button, "Edit\xE2\x80\xA6");
    if (item("Reload Artwork")) actions.push_back(LibraryAction::reload_artwork(game.id));
    access_record_last_item(AccessRole::Button, "Reload Artwork");
    // A separator taking 6 points, its line in the middle, with the items' spacing around it.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Flooring and adding 0.5 puts the line on the centre of a pixel row: a cursor at 40.4 gives
    // 43.5. Drawing takes up no space, so the Dummy reserves the 6.
    const float line_y = IM_FLOOR(window->DC.CursorPos.y + 3) + 0.5f;
    window->DrawList->AddLine(ImVec2(window->Pos.x, line_y), ImVec2(window->Pos.x + window->Size.x, line_y),
                              ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(card_colors().danger));
    // The result is held back so that the text colour is popped and the entry is recorded right
    // after it was submitted, before the action is added.
    const bool remove = item("Delete\xE2\x80\xA6");
    ImGui::PopStyleColor();
    access_record_last_item(AccessRole::Button, "Delete\xE2\x80\xA6");
    if (remove) actions.push_back(LibraryAction::remove(game.id));
    // Runs last because it needs the ids and rectangles of all the entries, which item collects in
    // order.
    if (keys) list_arrow_keys(items);
}

void card_cell(const RomEntry& game, std::vector<LibraryAction>& actions, bool opened_by_keys) {
    ImGui::BeginGroup();
    card_context_menu(game, actions, opened_by_keys);
    ImGui::EndGroup();
}

}  // namespace velmoria::ui

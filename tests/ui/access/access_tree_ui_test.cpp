// What the recorder gives a screen reader beyond role and name: a dialog's widgets are
// its own (not the window's), widgets scrolled out of view still exist as not showing, a
// text field carries its text and caret, and a list its items with their places.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/headless.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

class AccessTree : public velmoria::ui::testing::ThemedTest {
protected:
    HeadlessUi ui{true};
};

const AccessNode* find(AccessRole role, std::string_view name) { return access_find(role, name); }

// Turns a node into the number that `parent` holds, by its distance from the start of the node
// array. A missing node gives -2 rather than -1, because -1 is the parent of what belongs to the
// window itself and would match by accident.
int index_of(const AccessNode* n) { return n ? int(n - access_nodes().data()) : -2; }

}  // namespace

TEST_F(AccessTree, ADialogsWidgetsAndThoseOfItsPopUpsAreItsChildrenAndTheRestTheWindows) {
    const auto body = [] {
        (void)primary_button("Behind");
        (void)modal_card("tree", 240, [] {
            label(title_text("Delete Quiet Harbor?"));
            body_text("The game is removed from your collection.");
            (void)secondary_button("Cancel");
            // Asked for by the card's own code, so the pop-up opens without a click and is nested
            // in the dialog.
            ImGui::OpenPopup("menu");
            if (ImGui::BeginPopup("menu")) {
                (void)secondary_button("In its pop-up");
                // Only called when BeginPopup returned true, as ImGui requires.
                ImGui::EndPopup();
            }
        });
    };
    // Several frames, so that the card can open and then the pop-up opened from inside it, before
    // the nodes are read.
    for (int i = 0; i < 3; ++i) ui.frame(body);
    const AccessNode* dialog = nullptr;
    for (const AccessNode& n : access_nodes())
        if (n.role == AccessRole::Window) dialog = &n;
    ASSERT_NE(dialog, nullptr);
    // The dialog itself hangs from the window, next to "Behind", which was drawn before it and
    // must not be taken in.
    EXPECT_EQ(dialog->parent, -1);
    EXPECT_EQ(find(AccessRole::Button, "Behind")->parent, -1);
    for (const char* name : {"Delete Quiet Harbor?", "The game is removed from your collection."})
        EXPECT_EQ(find(AccessRole::Label, name)->parent, index_of(dialog)) << name;
    // ImGui draws a pop-up in a window of its own, yet its button must have the same parent as
    // "Cancel": the dialog, not the main window.
    for (const char* name : {"Cancel", "In its pop-up"})
        EXPECT_EQ(find(AccessRole::Button, name)->parent, index_of(dialog)) << name;
}

TEST_F(AccessTree, AButtonScrolledOutOfViewExistsAsNotShowing) {
    const auto body = [] {
        // The view is 80 high and the spacer below is 400, so the second button lies far outside
        // the visible part without any scrolling.
        ImGui::BeginChild("rows", ImVec2(300, 80));
        (void)secondary_button("Seen");
        ImGui::Dummy(ImVec2(10, 400));
        (void)secondary_button("Below the fold");
        // EndChild is due whatever BeginChild returned, unlike EndPopup.
        ImGui::EndChild();
    };
    ui.frame(body);
    ui.frame(body);
    const AccessNode* seen = find(AccessRole::Button, "Seen");
    const AccessNode* below = find(AccessRole::Button, "Below the fold");
    ASSERT_NE(seen, nullptr);
    // ImGui clips the button away when drawing, so this holds only if recording does not depend on
    // the item being visible.
    ASSERT_NE(below, nullptr) << "a row below the fold is not in the tree";
    EXPECT_TRUE(seen->showing);
    EXPECT_FALSE(below->showing);
}

TEST_F(AccessTree, ATextFieldCarriesItsTextAndCaretAndIsNamedByWhatItAsks) {
    std::string text = "Quiet";
    const auto body = [&] {
        ImGui::InputTextWithHint("##field", "Search games", &text);
        // Order matters: this records the item drawn just before it, and the next call adds the
        // text to that record. The name is passed in because "##field" has no visible label.
        access_record_last_item(AccessRole::TextField, "Search games");
        access_field_last(text);
    };
    ui.frame(body);
    const AccessNode* field = find(AccessRole::TextField, "Search games");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "Quiet");
    // "Quiet" has five characters, so 5 is the place after the last one.
    EXPECT_EQ(field->caret, 5);  // at the end while nobody types
    EXPECT_FALSE(field->focused);
}

TEST_F(AccessTree, AListsItemsKnowTheirPlaceAndTheirList) {
    ui.frame([] {
        // The list is recorded before its items, so that there is a node for them to have as
        // parent.
        access_list("Games", ImVec2(0, 0), ImVec2(200, 200), ImGui::GetID("list"));
        for (int i = 0; i < 2; ++i) {
            ImGui::PushID(i);
            (void)secondary_button(i == 0 ? "Quiet Harbor" : "Pocket Quest");
            // Places count from 1, and the size comes from the caller: 14 is reported although two
            // items are drawn, as for a list that draws only part of its rows.
            access_list_item_last(i + 1, 14);
            ImGui::PopID();
        }
        (void)secondary_button("Not in it");
    });
    const AccessNode* list = find(AccessRole::Other, "Games");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, AccessKind::List);
    const AccessNode* second = find(AccessRole::Button, "Pocket Quest");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parent, index_of(list));
    EXPECT_EQ(second->position, 2);
    EXPECT_EQ(second->set_size, 14);
    // Drawn right after the items but without the list call, so it stays with the window: coming
    // later is not enough to belong to the list.
    EXPECT_EQ(find(AccessRole::Button, "Not in it")->parent, -1);
}

TEST_F(AccessTree, ADialogsFieldShowsOnceTheDialogDoes) {
    std::string text = "Pocket Quest";
    const auto body = [&] {
        (void)modal_card("field", 240, [&] {
            label(title_text("Edit game"));
            ImGui::InputTextWithHint("##name", "Game title", &text);
            // The recorded name is the one given here, not the hint "Game title" shown in the
            // empty field.
            access_record_last_item(AccessRole::TextField, "Name");
            access_field_last(text);
        });
    };
    // Reads the state after the card has had frames to appear; a field still marked as hidden from
    // an opening frame would fail the check on `showing`.
    for (int i = 0; i < 4; ++i) ui.frame(body);
    const AccessNode* field = find(AccessRole::TextField, "Name");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->showing);
    EXPECT_EQ(field->text, "Pocket Quest");
}

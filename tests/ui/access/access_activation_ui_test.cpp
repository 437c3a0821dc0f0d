// What the accessibility bridge relies on in the recorder and the widgets: an
// accessibility "click" (ImGui::ActivateItem on a recorded node's id, before the frame)
// activates the widget in that frame as the keyboard would, and the nodes carry their
// kind, description, focus and enabled state.
#include <gtest/gtest.h>

#include <map>

#include "ui/headless.hpp"
#include "ui/library/collection_header.hpp"
#include "ui/dialogs/settings_rows.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

class AccessActivation : public velmoria::ui::testing::ThemedTest {
protected:
    HeadlessUi ui;
};

// A name that was not recorded fails the test here but still gives an empty node, so the caller
// can read its fields in the same expression without a null check.
const AccessNode& node(AccessRole role, std::string_view name) {
    const AccessNode* n = access_find(role, name);
    EXPECT_TRUE(n) << name;
    static const AccessNode none;
    return n ? *n : none;
}

}  // namespace

TEST_F(AccessActivation, AClickByIdActivatesEachKindOfWidgetInTheNextFrameOnly) {
    bool toggle = false, check = false;
    struct Case {
        const char* name;
        AccessRole role;
    };
    // "Stock check" is a plain ImGui checkbox that the body records by hand; the others are
    // toolkit widgets called without a separate record.
    const Case cases[] = {{"Accept and Continue", AccessRole::Button},
                          {"Switch", AccessRole::CheckBox},
                          {"All", AccessRole::Button},
                          {"Stock check", AccessRole::CheckBox}};
    std::map<std::string, int> clicks;
    const auto body = [&] {
        if (primary_button("Accept and Continue").clicked) ++clicks["Accept and Continue"];
        if (toggle_switch(toggle, "Switch").clicked) ++clicks["Switch"];
        if (filter_chip("All", true, std::nullopt).clicked) ++clicks["All"];
        if (ImGui::Checkbox("Stock check", &check)) ++clicks["Stock check"];
        access_record_last_item(AccessRole::CheckBox, "Stock check", check);
    };
    // Ids are known only once the widgets have been recorded, so one frame runs before the first
    // lookup.
    ui.frame(body);
    for (const Case& c : cases) {
        const ImGuiID id = node(c.role, c.name).id;
        ASSERT_NE(id, 0u) << c.name;
        // Starts each round from an empty map, so that its size tells whether some other widget
        // reacted too.
        clicks.clear();
        // ImGui keeps the request for the next frame. Two frames follow: the first must click, and
        // the second must not, or the count would be 2.
        ImGui::ActivateItem(id);
        ui.frame(body);
        ui.frame(body);
        // operator[] adds a zero entry when nothing was clicked, so a lost activation fails here
        // with 0. A click on another widget makes the size below 2.
        EXPECT_EQ(clicks[c.name], 1) << c.name;
        EXPECT_EQ(clicks.size(), 1u) << c.name << ": only the widget named is activated";
    }
    // Both started false and were activated in one round each, so a second, unwanted activation
    // would have turned them back to false.
    EXPECT_TRUE(toggle);
    EXPECT_TRUE(check);
    ui.frame(body);
    EXPECT_EQ(node(AccessRole::CheckBox, "Switch").checked, std::optional<bool>(true));
}

TEST_F(AccessActivation, NodesCarryKindDescriptionFocusAndEnabledState) {
    bool on = true;
    // Zero until the body has run once: the id of "Now" comes from drawing it, so the first frame
    // sets no focus.
    ImGuiID focus = 0;
    const auto body = [&] {
        // The keyboard's focus on "Now", as Tab leaves it.
        if (focus != 0) {
            // Has to run inside a frame, where there is a current window. The highlight flag is
            // cleared as well, because ImGui can hold a focused item without showing it as
            // keyboard focus.
            ImGui::SetFocusID(focus, ImGui::GetCurrentWindow());
            GImGui->NavDisableHighlight = false;
        }
        filter_chip("Favorites", false, std::nullopt);
        // "##auto" shows no label, so the toggle is looked up by its role further down, and the
        // row has to supply the description.
        settings_row("Auto update", std::string_view("Checks for a new version at start."),
                     [&] { toggle_switch(on, "##auto"); });
        ImGui::BeginDisabled();
        secondary_button("Later");
        ImGui::EndDisabled();
        focus = secondary_button("Now").id;
    };
    // The first frame learns the id of "Now", the second is the first to focus it, and the checks
    // read the third.
    ui.frame(body);
    ui.frame(body);
    ui.frame(body);

    const AccessNode& chip = node(AccessRole::Button, "Favorites");
    EXPECT_EQ(chip.kind, AccessKind::Chip);
    // Compared with an optional holding false: a chip that is off must still report a state,
    // unlike a button that has none.
    EXPECT_EQ(chip.checked, std::optional<bool>(false));

    const AccessNode* toggle = nullptr;
    for (const AccessNode& n : access_nodes())
        if (n.role == AccessRole::CheckBox) toggle = &n;
    // The body draws a single toggle, so the last check box found is the one in the settings row.
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->description, "Checks for a new version at start.");
    EXPECT_EQ(node(AccessRole::Label, "Auto update").description, "") << "the row's title keeps no description";

    EXPECT_FALSE(node(AccessRole::Button, "Later").enabled);
    EXPECT_TRUE(node(AccessRole::Button, "Now").enabled);
    EXPECT_TRUE(node(AccessRole::Button, "Now").focused);
    EXPECT_FALSE(node(AccessRole::Button, "Later").focused);
}

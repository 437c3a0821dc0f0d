#pragma once
// What every settings section is built from: the choice a section's controls write, the
// states a section shows, and the row, divider and section card they are laid out in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "updates/schedule.hpp"

namespace velmoria::ui {

enum class SettingsAction : uint8_t {
    OpenDataFolder = 0,
    OpenImportFolder = 1,
    RemoveAll = 2,
    OpenCoresFolder = 3,
    OpenBiosFolder = 4,
    SetCoverArt = 5,
    CheckForUpdate = 6,
    CancelUpdate = 7,
    RestartToUpdate = 8,
    SetAutoUpdate = 9,
    SaveCoverSize = 10,
    AddMenuEntry = 11,
    RemoveMenuEntry = 12,
    OpenAbout = 13,
    WriteEmail = 14,
    Close = 15,
    None = 255,
};

// One frame's request: the action byte and its argument (the new value for 5 and 9).
struct SettingsChoice {
    SettingsAction action = SettingsAction::None;
    bool argument = false;
    bool operator==(const SettingsChoice&) const = default;
};

enum class MenuEntryState : uint8_t { Missing = 0, ThisCopy = 1, OtherCopy = 2, Stale = 3, Foreign = 4, Unavailable = 255 };

// What the Updates section shows of the update state.
struct UpdatesView {
    updates::UpdatePhaseKind phase = updates::UpdatePhaseKind::Idle;
    uint64_t downloaded = 0;
    uint64_t size = 0;
    std::string staged_version;  // Staged
    std::string message;         // Message
    bool automatic = false;
};

inline constexpr float SETTINGS_ROW_TITLE_SIZE = 15, SETTINGS_ROW_TEXT_SIZE = 13;

// Where a row went, for the caller and the tests.
struct SettingsRowLayout {
    ImVec2 min{0, 0}, max{0, 0};
    float text_width = 0;
};

// One row: title and optional description at the left, the control (drawn by `control`,
// left to right) at the right; the control's width of the previous frame makes room.
SettingsRowLayout settings_row(std::string_view title, std::optional<std::string_view> description,
                               const std::function<void()>& control = {},
                               std::optional<ImU32> description_color = std::nullopt);
// The 1-point line between two rows of a section.
void settings_divider();

// A section: the heading, then a card that holds the rows drawn by `rows`.
void settings_section(std::string_view heading, const std::function<void()>& rows);

}  // namespace velmoria::ui

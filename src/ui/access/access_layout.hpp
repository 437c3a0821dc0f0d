#pragma once
// The latest frame's accessibility record as text, for tools that drive the window from
// outside (assistive output, scripted sessions): one line per widget with its role, name,
// checked state ("checked", "unchecked" or "-") and rectangle, separated by tabs. Buttons
// and links scrolled out of view are left out.
#include <string>
#include <vector>

#include "ui/access/accessibility.hpp"

namespace velmoria::ui {

std::string access_layout_text(const std::vector<AccessNode>& nodes);

}  // namespace velmoria::ui

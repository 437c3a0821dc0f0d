#include "ui/access/access_layout.hpp"

#include <sstream>

namespace velmoria::ui {

std::string access_layout_text(const std::vector<AccessNode>& nodes) {
    std::ostringstream out;
    for (const AccessNode& n : nodes) {
        // Tools click what they read here: a button or link out of view is not offered.
        if (!n.showing && (n.role == AccessRole::Button || n.role == AccessRole::Link)) continue;
        out << access_role_name(n.role) << '\t' << n.name << '\t'
            << (n.checked ? (*n.checked ? "checked" : "unchecked") : "-") << '\t' << n.min.x << '\t' << n.min.y
            << '\t' << n.max.x << '\t' << n.max.y << '\t' << (n.focused ? "focused" : "-") << '\n';
    }
    return out.str();
}

}  // namespace velmoria::ui

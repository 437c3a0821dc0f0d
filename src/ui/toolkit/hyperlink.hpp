#pragma once
// A text link that opens its address in the user's web browser when activated.
#include <functional>
#include <string>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

// How a link is opened; "xdg-open", not waited for, unless a test puts its own here.
using LinkOpener = std::function<void(const std::string& url)>;
LinkOpener& link_opener();

// The label in the hyperlink colour, underlined while hovered; opens `url` when activated.
Response hyperlink(std::string_view label, const std::string& url, float size);

}  // namespace velmoria::ui

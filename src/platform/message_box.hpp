#pragma once
#include <string>

namespace velmoria {

enum class MessageBoxKind { Error, Warning, Info };

// A modal message box with one OK button and no owner window; waits until closed.
// Without a display the text goes to standard error instead.
void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text);

}  // namespace velmoria

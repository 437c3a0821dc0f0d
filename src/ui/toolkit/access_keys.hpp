#pragma once
// SDL key events as a screen reader hears them: X keysyms, X modifier bits, the key's
// hardware code and its text, as GTK reports them to ATK's key event listeners.
#include <SDL.h>

#include "ui/access/access_bridge.hpp"

namespace velmoria::ui {

// The X keysym of an SDL key (0 for a key without one); `shifted` picks the capital.
unsigned x_keysym(SDL_Keycode key, bool shifted);
// The text of a key event: the character it types, else the keysym's name ("Return").
std::string x_key_text(SDL_Keycode key, bool shifted);

// The event for `window` (its display gives the key's hardware code, where it is X's).
AccessKey access_key(const SDL_KeyboardEvent& e, SDL_Window* window);

}  // namespace velmoria::ui

/*
 * Translates an SDL key event into the form a screen reader expects. The keysym and the text are
 * found the same way: a table of named keys is searched first, and only then is the key code
 * treated as a character. access_key joins both with the modifier bits and, on X11, asks the
 * display for the hardware code.
 */
#include "ui/toolkit/access_keys.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velmoria::ui {

namespace {

struct NamedKey {
    SDL_Keycode sdl;
    unsigned keysym;
    const char* name;
};

// Keys that type no character. Keypad digits are the navigation keys with Num Lock off.
constexpr NamedKey NAMED_KEYS[] = {
    {SDLK_RETURN, XK_Return, "Return"},       {SDLK_ESCAPE, XK_Escape, "Escape"},
    {SDLK_BACKSPACE, XK_BackSpace, "BackSpace"}, {SDLK_TAB, XK_Tab, "Tab"},
    {SDLK_DELETE, XK_Delete, "Delete"},       {SDLK_INSERT, XK_Insert, "Insert"},
    {SDLK_HOME, XK_Home, "Home"},             {SDLK_END, XK_End, "End"},
    {SDLK_PAGEUP, XK_Page_Up, "Page_Up"},     {SDLK_PAGEDOWN, XK_Page_Down, "Page_Down"},
    {SDLK_LEFT, XK_Left, "Left"},             {SDLK_RIGHT, XK_Right, "Right"},
    {SDLK_UP, XK_Up, "Up"},                   {SDLK_DOWN, XK_Down, "Down"},
    {SDLK_F1, XK_F1, "F1"},                   {SDLK_F2, XK_F2, "F2"},
    {SDLK_F3, XK_F3, "F3"},                   {SDLK_F4, XK_F4, "F4"},
    {SDLK_F5, XK_F5, "F5"},                   {SDLK_F6, XK_F6, "F6"},
    {SDLK_F7, XK_F7, "F7"},                   {SDLK_F8, XK_F8, "F8"},
    {SDLK_F9, XK_F9, "F9"},                   {SDLK_F10, XK_F10, "F10"},
    {SDLK_F11, XK_F11, "F11"},                {SDLK_F12, XK_F12, "F12"},
    {SDLK_LSHIFT, XK_Shift_L, "Shift_L"},     {SDLK_RSHIFT, XK_Shift_R, "Shift_R"},
    {SDLK_LCTRL, XK_Control_L, "Control_L"},  {SDLK_RCTRL, XK_Control_R, "Control_R"},
    {SDLK_LALT, XK_Alt_L, "Alt_L"},           {SDLK_RALT, XK_Alt_R, "Alt_R"},
    {SDLK_LGUI, XK_Super_L, "Super_L"},       {SDLK_RGUI, XK_Super_R, "Super_R"},
    {SDLK_CAPSLOCK, XK_Caps_Lock, "Caps_Lock"}, {SDLK_NUMLOCKCLEAR, XK_Num_Lock, "Num_Lock"},
    {SDLK_MENU, XK_Menu, "Menu"},             {SDLK_APPLICATION, XK_Menu, "Menu"},
    {SDLK_PRINTSCREEN, XK_Print, "Print"},    {SDLK_SCROLLLOCK, XK_Scroll_Lock, "Scroll_Lock"},
    {SDLK_PAUSE, XK_Pause, "Pause"},          {SDLK_KP_ENTER, XK_KP_Enter, "KP_Enter"},
    {SDLK_KP_0, XK_KP_Insert, "KP_Insert"},   {SDLK_KP_1, XK_KP_End, "KP_End"},
    {SDLK_KP_2, XK_KP_Down, "KP_Down"},       {SDLK_KP_3, XK_KP_Page_Down, "KP_Page_Down"},
    {SDLK_KP_4, XK_KP_Left, "KP_Left"},       {SDLK_KP_5, XK_KP_Begin, "KP_Begin"},
    {SDLK_KP_6, XK_KP_Right, "KP_Right"},     {SDLK_KP_7, XK_KP_Home, "KP_Home"},
    {SDLK_KP_8, XK_KP_Up, "KP_Up"},           {SDLK_KP_9, XK_KP_Page_Up, "KP_Page_Up"},
    {SDLK_KP_PERIOD, XK_KP_Delete, "KP_Delete"}, {SDLK_KP_DIVIDE, XK_KP_Divide, "KP_Divide"},
    {SDLK_KP_MULTIPLY, XK_KP_Multiply, "KP_Multiply"}, {SDLK_KP_MINUS, XK_KP_Subtract, "KP_Subtract"},
    {SDLK_KP_PLUS, XK_KP_Add, "KP_Add"},
};

// Linear search; null means the key has no name here and may be a character. The result points
// into the static table, so it stays valid.
const NamedKey* named(SDL_Keycode key) {
    for (const NamedKey& k : NAMED_KEYS)
        if (k.sdl == key) return &k;
    return nullptr;
}

// The character a printable key types (SDL gives the unshifted one).
char32_t typed(SDL_Keycode key, bool shifted) {
    // Zero stands for "no character". SDL sets the scan code bit on keys without a character, and
    // codes below 0x20 and 0x7f are control codes; Return, Tab and Delete are found in the table
    // before this point.
    if (key < 0x20 || (key & SDLK_SCANCODE_MASK) || key == 0x7f) return 0;
    char32_t c = char32_t(key);
    // Shift changes only a to z, so 'a' (0x61) becomes 'A' (0x41), while a digit stays as it is.
    if (shifted && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    return c;
}

// Each KMOD group covers the left and right key alike. Mod1, Mod2 and Mod4 are the customary X
// places for Alt, Num Lock and Super. Shift with Ctrl gives 1 | 4 = 5.
unsigned x_modifiers(Uint16 mod) {
    unsigned state = 0;
    if (mod & KMOD_SHIFT) state |= ShiftMask;
    if (mod & KMOD_CAPS) state |= LockMask;
    if (mod & KMOD_CTRL) state |= ControlMask;
    if (mod & KMOD_ALT) state |= Mod1Mask;
    if (mod & KMOD_NUM) state |= Mod2Mask;
    if (mod & KMOD_GUI) state |= Mod4Mask;
    return state;
}

// The first byte's high bits tell the length and each later byte carries six bits. U+00E9 takes
// two bytes, C3 A9; U+20AC takes three, E2 82 AC.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

// The table goes first because Return, Escape and the like would otherwise be rejected as control
// codes. For characters, U+00E9 stays 0xE9, while U+0434 becomes 0x01000434.
unsigned x_keysym(SDL_Keycode key, bool shifted) {
    if (const NamedKey* k = named(key)) return k->keysym;
    const char32_t c = typed(key, shifted);
    if (c == 0) return 0;
    // Latin-1 keysyms are the characters' own codes; the rest are offset Unicode.
    return c < 0x100 ? unsigned(c) : 0x01000000u + unsigned(c);
}

std::string x_key_text(SDL_Keycode key, bool shifted) {
    if (const NamedKey* k = named(key)) return k->name;
    const char32_t c = typed(key, shifted);
    if (c == 0) return "";
    // A space is reported by its keysym name, like the named keys, and not as a blank string.
    return c == ' ' ? std::string("space") : utf8(c);
}

AccessKey access_key(const SDL_KeyboardEvent& e, SDL_Window* window) {
    AccessKey k;
    k.press = e.type == SDL_KEYDOWN;
    const bool shifted = (e.keysym.mod & KMOD_SHIFT) != 0;
    k.keysym = x_keysym(e.keysym.sym, shifted);
    k.modifiers = x_modifiers(e.keysym.mod);
    k.text = x_key_text(e.keysym.sym, shifted);
    k.timestamp = e.timestamp;
    // Screen readers match their commands by the key's hardware code, which only the
    // display server knows.
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the query, as it tells the library which
    // structure layout the caller was built with.
    SDL_VERSION(&info.version);
    // The order matters: info is read only after the query has succeeded, and the X11 member of
    // its union only after the subsystem is known to be X11. In other cases the keycode is left
    // untouched.
    if (k.keysym != 0 && window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        k.keycode = XKeysymToKeycode(info.info.x11.display, k.keysym);
    return k;
}

}  // namespace velmoria::ui

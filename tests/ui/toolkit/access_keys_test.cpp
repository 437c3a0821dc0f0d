// SDL keys as X keysyms and texts, as GTK reports them to a screen reader's key listeners.
#include "ui/toolkit/access_keys.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace velmoria::ui;

TEST(AccessKeys, KeysHaveTheKeysymsAndTextsGtkGivesThem) {
    struct Case {
        SDL_Keycode key;
        bool shifted;
        unsigned keysym;
        const char* text;
    };
    const Case cases[] = {
        {SDLK_a, false, XK_a, "a"},
        {SDLK_a, true, XK_A, "A"},
        {SDLK_1, false, XK_1, "1"},
        {SDLK_COMMA, false, XK_comma, ","},
        {SDLK_SPACE, false, XK_space, "space"},
        {SDLK_RETURN, false, XK_Return, "Return"},
        {SDLK_KP_ENTER, false, XK_KP_Enter, "KP_Enter"},
        {SDLK_TAB, true, XK_Tab, "Tab"},
        {SDLK_ESCAPE, false, XK_Escape, "Escape"},
        {SDLK_DOWN, false, XK_Down, "Down"},
        {SDLK_INSERT, false, XK_Insert, "Insert"},
        {SDLK_KP_0, false, XK_KP_Insert, "KP_Insert"},
        {SDLK_LCTRL, false, XK_Control_L, "Control_L"},
        {SDLK_F6, false, XK_F6, "F6"},
        {0xe9, false, 0xe9, "\xC3\xA9"},        // é: Latin-1 keysyms are the characters
        {0x44f, false, 0x100044f, "\xD1\x8F"},  // я: beyond it, offset Unicode
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x_keysym(c.key, c.shifted), c.keysym) << c.text;
        EXPECT_EQ(x_key_text(c.key, c.shifted), c.text);
    }
    EXPECT_EQ(x_keysym(SDLK_UNKNOWN, false), 0u);
}

TEST(AccessKeys, AnEventCarriesItsModifiersAsXMasksAndItsDirection) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYUP;
    e.timestamp = 1234;
    e.keysym.sym = SDLK_COMMA;
    e.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
    const AccessKey k = access_key(e, nullptr);
    EXPECT_FALSE(k.press);
    EXPECT_EQ(k.keysym, unsigned(XK_comma));
    EXPECT_EQ(k.modifiers, 4u | 1u);  // ControlMask | ShiftMask
    EXPECT_EQ(k.timestamp, 1234u);
    EXPECT_EQ(k.keycode, 0u);  // no window: no display to ask
}

#pragma once
// SDL virtual joysticks laid out like a common pad, with a controller mapping for each,
// for tests that read pads through the real SDL game-controller service.
#include <SDL.h>

#include <string>

#include "input/gamepad_sdl.hpp"

namespace velmoria::test_support {

// Attaches a pad named `name`; returns its device index, negative on failure.
inline int attach_virtual_pad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return index;
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    // SDL ignores the CRC field (hex digits 5 to 8) when matching a mapping.
    for (int i = 4; i < 8; ++i) guid[i] = '0';
    const std::string mapping = std::string(guid) + "," + name +
                                ",a:b0,b:b1,x:b2,y:b3,back:b4,start:b6,leftshoulder:b9,rightshoulder:b10,"
                                "dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,lefty:a1,"
                                "lefttrigger:a4,righttrigger:a5,";
    input::SdlGamepadService::add_mappings(mapping);
    return index;
}

inline int device_index_of(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

}  // namespace velmoria::test_support

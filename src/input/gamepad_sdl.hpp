#pragma once
// The game-controller service over SDL2's game-controller API.
#include <SDL.h>

#include <deque>
#include <map>
#include <string>

#include "input/gamepad.hpp"

namespace velmoria::input {

class SdlGamepadService : public GamepadService {
public:
    ~SdlGamepadService() override;
    // Initialises SDL's game-controller subsystem and opens the pads already present.
    static Result<std::unique_ptr<GamepadService>, std::string> start();

    // SDL has no gamepad thread: the UI loop hands over the controller device events it
    // takes from SDL's queue; events still in SDL's queue are taken in next_event too.
    void feed(const SDL_Event& event);
    // Adds SDL game-controller mapping lines; returns how many were taken.
    static int add_mappings(const std::string& lines);

    std::optional<GamepadEvent> next_event() override;
    std::vector<PadId> connected_pads() override;
    bool is_connected(PadId pad) override;
    std::string pad_name(PadId pad) override;
    bool button_pressed(PadId pad, PadControl control) override;
    float axis(PadId pad, PadAxis axis) override;

private:
    SdlGamepadService() = default;
    void open_device(int device_index);
    void handle(const SDL_Event& event);

    std::map<PadId, SDL_GameController*> open_;
    std::deque<GamepadEvent> queue_;
};

// The factory GamepadInput starts with.
GamepadServiceFactory sdl_gamepad_service_factory();

}  // namespace velmoria::input

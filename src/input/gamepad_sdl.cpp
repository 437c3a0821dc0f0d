/*
 * Implements the gamepad service with SDL2's game controllers. Device events, fed in by the caller
 * or taken from SDL's queue, pass through handle, which opens or closes the controller and queues
 * a Connected or Disconnected event for next_event. The open controllers are kept by instance id,
 * and that id is the PadId used by every query. Queries about a pad that is not open return
 * neutral values.
 */
#include "input/gamepad_sdl.hpp"

#include <algorithm>
#include <sstream>

namespace velmoria::input {

SdlGamepadService::~SdlGamepadService() {
    // Controllers are closed while the subsystem is still running; the quit then balances the one
    // successful SDL_InitSubSystem in start.
    for (auto& [id, controller] : open_) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

Result<std::unique_ptr<GamepadService>, std::string> SdlGamepadService::start() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return make_err(std::string(SDL_GetError()));
    // The constructor is private, so std::make_unique could not call it. From here on the
    // service's destructor quits the subsystem, also on an early exit.
    std::unique_ptr<SdlGamepadService> service(new SdlGamepadService());
    SDL_GameControllerUpdate();
    // Pads opened here queue no event of their own; GamepadInput finds them through
    // connected_pads.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i)) service->open_device(i);
    return std::unique_ptr<GamepadService>(std::move(service));
}

// Skips blank lines and lines starting with "#". SDL returns 1 for a new mapping and 0 for an
// updated one, so both are counted, and only rejected lines are not.
int SdlGamepadService::add_mappings(const std::string& lines) {
    int added = 0;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (SDL_GameControllerAddMapping(line.c_str()) >= 0) ++added;
    }
    return added;
}

void SdlGamepadService::open_device(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // SDL counts repeated opens of one controller, so a second open would need a second close; a
    // known id is therefore skipped. This happens when an added event arrives for a pad that start
    // already opened.
    if (id < 0 || open_.count(id)) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    open_[id] = controller;
}

void SdlGamepadService::handle(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        // The added event carries the device index; the pad is named by its instance id.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
        open_device(event.cdevice.which);
        if (id >= 0) queue_.push_back({id, GamepadEvent::Kind::Connected});
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        // Unlike the added event, the removed event carries the instance id itself.
        const PadId id = event.cdevice.which;
        auto it = open_.find(id);
        if (it != open_.end()) {
            SDL_GameControllerClose(it->second);
            open_.erase(it);
        }
        // Queued even for a pad that was not open, so that a slot still holding the id is freed.
        queue_.push_back({id, GamepadEvent::Kind::Disconnected});
    }
}

void SdlGamepadService::feed(const SDL_Event& event) { handle(event); }

// Returns one event per call. Since poll_gamepads calls until nothing is left, its last call finds
// the queue empty and pumps SDL, so new devices are noticed even when nobody calls feed.
std::optional<GamepadEvent> SdlGamepadService::next_event() {
    if (queue_.empty()) SDL_PumpEvents();
    SDL_Event events[16];
    int n;
    // The type range takes only added and removed events out of SDL's queue; key, window and other
    // events stay there for the UI loop.
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED)) > 0)
        for (int i = 0; i < n; ++i) handle(events[i]);
    if (queue_.empty()) return std::nullopt;
    GamepadEvent e = queue_.front();
    queue_.pop_front();
    return e;
}

std::vector<PadId> SdlGamepadService::connected_pads() {
    std::vector<PadId> ids;
    for (auto& [id, controller] : open_)
        if (SDL_GameControllerGetAttached(controller)) ids.push_back(id);
    return ids;  // std::map keeps them in increasing order
}

bool SdlGamepadService::is_connected(PadId pad) {
    auto it = open_.find(pad);
    return it != open_.end() && SDL_GameControllerGetAttached(it->second);
}

std::string SdlGamepadService::pad_name(PadId pad) {
    auto it = open_.find(pad);
    if (it == open_.end()) return "Gamepad";
    const char* name = SDL_GameControllerName(it->second);
    // A missing or empty name falls back to the same text as an unknown pad, so callers never get
    // an empty name.
    return name && *name ? name : "Gamepad";
}

bool SdlGamepadService::button_pressed(PadId pad, PadControl control) {
    auto it = open_.find(pad);
    if (it == open_.end()) return false;
    SDL_GameController* c = it->second;
    auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
    // Triggers are axes in SDL; half travel counts as pressed.
    auto trigger = [&](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(c, a) > 16384; };
    switch (control) {
        // SDL names the face buttons after the Xbox layout, where A is the bottom button and B the
        // right one.
        case PadControl::South: return button(SDL_CONTROLLER_BUTTON_A);
        case PadControl::East: return button(SDL_CONTROLLER_BUTTON_B);
        case PadControl::West: return button(SDL_CONTROLLER_BUTTON_X);
        case PadControl::North: return button(SDL_CONTROLLER_BUTTON_Y);
        case PadControl::LeftTrigger: return button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
        case PadControl::RightTrigger: return button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        case PadControl::LeftTrigger2: return trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        case PadControl::RightTrigger2: return trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        case PadControl::Select: return button(SDL_CONTROLLER_BUTTON_BACK);
        case PadControl::Start: return button(SDL_CONTROLLER_BUTTON_START);
        case PadControl::DPadUp: return button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        case PadControl::DPadDown: return button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        case PadControl::DPadLeft: return button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        case PadControl::DPadRight: return button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    }
    return false;
}

float SdlGamepadService::axis(PadId pad, PadAxis which) {
    auto it = open_.find(pad);
    if (it == open_.end()) return 0.0f;
    auto read = [&](SDL_GameControllerAxis a) {
        // SDL's range is -32768..32767; dividing the lowest value by 32767 gives slightly less
        // than -1, which the clamp corrects.
        return std::clamp(static_cast<float>(SDL_GameControllerGetAxis(it->second, a)) / 32767.0f, -1.0f, 1.0f);
    };
    switch (which) {
        case PadAxis::LeftX: return read(SDL_CONTROLLER_AXIS_LEFTX);
        // A stick pushed fully down reads 32767 in SDL and becomes -1, as the GamepadService
        // interface counts up as positive.
        case PadAxis::LeftY: return -read(SDL_CONTROLLER_AXIS_LEFTY);  // SDL's Y grows downwards
        case PadAxis::DPadX:
        case PadAxis::DPadY: return 0.0f;  // SDL reports the D-pad as buttons
    }
    return 0.0f;
}

GamepadServiceFactory sdl_gamepad_service_factory() {
    return [] { return SdlGamepadService::start(); };
}

}  // namespace velmoria::input

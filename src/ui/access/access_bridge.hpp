#pragma once
// The recorded widgets of each window, published over AT-SPI so a screen reader reads the
// program and acts on it. ATK objects stand for the nodes; atk-bridge speaks the protocol.
// Everything ATK and D-Bus runs on a thread of its own, so the frame loop only hands over
// the nodes of frames it drew and takes the actions that arrived.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/access/accessibility.hpp"

namespace velmoria::ui {

// One window as the frame loop last drew it.
struct AccessWindowView {
    std::string title;
    int x = 0, y = 0;            // the window's place on the screen
    int width = 0, height = 0;
    bool active = false;         // holds the keyboard
    std::vector<AccessNode> nodes;
};

// An accessibility "click" on a node of a window (0 main, 1 play).
struct AccessActivation {
    int window = 0;
    ImGuiID id = 0;
    AccessKind kind = AccessKind::Plain;
};

// A key press or release as X and ATK describe it.
struct AccessKey {
    bool press = true;
    unsigned keysym = 0;     // X keysym
    unsigned modifiers = 0;  // X modifier mask (Shift 1, Lock 2, Control 4, Mod1 8, ...)
    unsigned keycode = 0;    // the display server's hardware code, 0 when unknown
    std::string text;        // the character typed, else the keysym's name
    uint32_t timestamp = 0;  // milliseconds
};

class AccessBridge {
public:
    // Nullptr when there is no session bus to find an accessibility bus on: nothing runs.
    // Otherwise a thread waits for the accessibility bus to say assistive technologies are
    // on (org.a11y.Status: IsEnabled or ScreenReaderEnabled, or VELMORIA_ACCESSIBILITY=1),
    // then registers the program; the frame loop hands over its widgets only while a
    // client is talking to it. `wake` rouses an idle window loop when a client arrives or an
    // action comes in; it is called from the bridge's thread.
    static std::unique_ptr<AccessBridge> start(std::string app_name, std::function<void()> wake = {});
    ~AccessBridge();
    AccessBridge(const AccessBridge&) = delete;
    AccessBridge& operator=(const AccessBridge&) = delete;

    // Whether a client listens, so the frame loop hands its widgets over.
    bool listening() const;
    // The windows of the frame just drawn: [0] main, [1] play while it shows.
    void publish(std::vector<AccessWindowView> windows);
    // Whether a client listens to key events (a screen reader takes its commands so).
    bool wants_keys() const;
    // Hands a key event of the window to the clients' key listeners, in order, and waits
    // for their answer: true when one consumed it, so the program must not act on it.
    bool key_event(const AccessKey& key);
    // The activations that arrived since the last call, for one window.
    std::vector<AccessActivation> take_activations(int window);

    struct Impl;

private:
    explicit AccessBridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmoria::ui

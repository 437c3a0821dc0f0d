/*
 * Presents the windows' widgets to screen readers as a tree of ATK objects, and brings clicks and
 * key answers back. The frame loop calls publish, key_event and take_activations; a GLib main loop
 * on a second thread owns the ATK objects. publish leaves the newest frame under a mutex and
 * queues apply, which matches widgets to existing objects, emits signals for what changed and
 * moves the focus last. Nothing is applied until enable has registered with the accessibility bus,
 * and hooks_changed tells the frame loop whether a client listens.
 */
#include "ui/access/access_bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "common/log.hpp"
#include "common/text.hpp"

namespace velmoria::ui {

namespace {

auto bridge_log() {
    static auto log = logger("velmoria::ui::access");
    return log;
}

struct Frame;

// What one ATK object stands for; updated in place from each published frame.
struct NodeInfo {
    // The two pointers lead back from an ATK callback, which receives just the object, to the
    // bridge that queues a click and to the window whose position the extents need. The ATK object
    // owns its NodeInfo and deletes it when finalized.
    AccessBridge::Impl* bridge = nullptr;
    Frame* frame = nullptr;
    int index = 0;  // among its parent's children
    AccessNode node;
    // Borrowed pointers: the reference that keeps a child alive is the one in the frame's entries.
    // update_nodes clears and refills this list for each frame it applies.
    std::vector<AtkObject*> children;  // a dialog's
    bool topmost = false;              // the dialog above all others: the active one
};

// One program window as clients see it. `obj` and each entry's `obj` hold a reference that
// hide_frame, update_nodes or the end of run() releases; `info` belongs to the entry's object, and
// `top` borrows from the entries. An entry's place equals its node's place in the published list,
// which is why a node's `parent` number can index the entries too.
struct Frame {
    int window = 0;
    AtkObject* obj = nullptr;
    bool shown = false;
    AccessWindowView view;  // without its nodes
    struct Entry {
        // The identity made by node_keys; an equal key in the next frame means the same object
        // goes on living.
        std::string key;
        AtkObject* obj = nullptr;
        NodeInfo* info = nullptr;
    };
    std::vector<Entry> entries;    // in drawing order
    std::vector<AtkObject*> top;   // the window's own children: its dialogs and the widgets of none
    bool reannounce = false;       // the window got the keyboard back: its focus is spoken again
};

}  // namespace

// State for both threads. `thread`, `context` and `loop` are set before the thread can use them.
// After that the frame loop reads the atomics, keeps `handed` to itself and shares `pending`,
// `scheduled` and `activations` under the mutex; the ATK objects and D-Bus connections are touched
// on the accessibility thread.
struct AccessBridge::Impl {
    std::string app_name;
    std::function<void()> wake;  // the window loop's own wake-up; callable from any thread
    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // Written on the accessibility thread and read by the frame loop, which must not look into the
    // hook and listener maps these two flags sum up.
    std::atomic<bool> listening{false};
    std::atomic<bool> key_listeners{false};

    std::vector<AccessWindowView> handed;  // the frame loop's: what it handed over last

    std::mutex mutex;  // guards what the frame loop and this thread both touch
    // The newest frame not yet applied. A later publish overwrites it, so a slow client makes the
    // bridge skip frames instead of queueing them.
    std::optional<std::vector<AccessWindowView>> pending;
    // True while an idle source is already waiting to take `pending`, so that publish does not
    // attach a second one.
    bool scheduled = false;
    std::vector<AccessActivation> activations;

    // The accessibility thread's own.
    GDBusConnection* session = nullptr;
    GDBusConnection* a11y = nullptr;  // the accessibility bus, to hear clients come and go
    guint registry_subscription = 0;
    int clients = -1;                 // the registry's listening clients; -1: none came yet
    std::map<std::string, guint> client_watches;  // each listening client's name, watched
    guint status_subscription = 0, bus_watch = 0;
    AtkObject* root = nullptr;
    // The index is the window number: apply pairs frames[0] with the first published view and
    // frames[1] with the second, and hides a frame that has no view.
    Frame frames[2];
    AtkObject* focus = nullptr;
    bool bridged = false;
    std::atomic<bool> bridged_flag{false};  // `bridged`, for the frame loop

    void run();
    void query_status();
    void enable();
    void apply(std::vector<AccessWindowView> views);
    void show_frame(Frame& f, AccessWindowView view);
    void hide_frame(Frame& f);
    void update_nodes(Frame& f, std::vector<AccessNode> nodes);
    void move_focus(AtkObject* next, bool again = false);
    AtkObject* frame_focus(const Frame& f) const;
    void activate(const NodeInfo& info);
    void watch_clients();
    void count_clients();
    void client_gone(const std::string& name);
    bool deliver_key(const AccessKey& key);
};

namespace {

// Globals because ATK's utility callbacks carry no user data to find the bridge by. enable() sets
// both and the end of run() clears them, so code that can run outside that span checks g_bridge
// for null.
AtkObject* g_root = nullptr;  // what AtkUtil reports; one bridge a process
AccessBridge::Impl* g_bridge = nullptr;
void hooks_changed();

// ---- GObject types: the application, its windows (and dialogs), the widgets ----

extern "C" {
// GObject casts between a type and its parent by address, so each instance struct here must begin
// with its AtkObject and each class struct with its AtkObjectClass.
struct VmApp {
    AtkObject parent;
    AccessBridge::Impl* bridge;
};
struct VmAppClass {
    AtkObjectClass parent_class;
};
struct VmWindow {
    AtkObject parent;
    Frame* frame;     // a window's frame, or
    NodeInfo* info;   // a dialog drawn in it
};
struct VmWindowClass {
    AtkObjectClass parent_class;
};
struct VmNode {
    AtkObject parent;
    NodeInfo* info;
};
struct VmNodeClass {
    AtkObjectClass parent_class;
};
}

void vm_node_component_init(AtkComponentIface* iface);
void vm_node_action_init(AtkActionIface* iface);
void vm_node_text_init(AtkTextIface* iface);
void vm_node_value_init(AtkValueIface* iface);
void vm_window_component_init(AtkComponentIface* iface);
// There is no method to fill in: the interface is implemented for its signals, such as "create",
// "activate" and "destroy", which the frame code emits by name.
void vm_window_window_init(AtkWindowIface*) {}

// These macros define the vm_*_get_type functions and the parent class pointers used below, and
// bind the *_class_init and *_init functions by name. Every VmNode has all four interfaces
// whatever its widget is, so the methods need an answer for widgets they do not suit: no actions,
// a caret of -1, a default value.
G_DEFINE_TYPE(VmApp, vm_app, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(VmWindow, vm_window, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, vm_window_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, vm_window_window_init))
G_DEFINE_TYPE_WITH_CODE(VmNode, vm_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, vm_node_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, vm_node_action_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, vm_node_text_init)
                                    G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, vm_node_value_init))

VmApp* as_app(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, vm_app_get_type(), VmApp); }
VmWindow* as_window(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, vm_window_get_type(), VmWindow); }
VmNode* as_node(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, vm_node_get_type(), VmNode); }
NodeInfo* as_node_info(AtkObject* obj);

// Whether a click can be offered. The id must be nonzero because AccessActivation names its target
// by id; lists are excluded since they just hold other widgets.
bool activatable(const AccessNode& n) {
    return n.id != 0 && n.enabled && n.kind != AccessKind::List &&
           (access_focusable(n.role) || n.role == AccessRole::Other);
}

// Dialogs and lists hold other widgets.
bool container(const AccessNode& n) { return n.role == AccessRole::Window || n.kind == AccessKind::List; }

// A list longer than screen readers walk is told by its items' places: the grid lays out
// only the rows in view.
constexpr int WALKED_LIST = 100;
// The greater of the children present and the size any of them states. With 12 rows laid out that
// each say they belong to a set of 500, the answer is 500; children without a set size leave the
// plain count.
int list_size(const NodeInfo& list) {
    int size = int(list.children.size());
    for (AtkObject* child : list.children) size = std::max(size, as_node_info(child)->node.set_size);
    return size;
}

bool focusable(const AccessNode& n) { return n.id != 0 && access_focusable(n.role); }

// The kind is asked first because it is the more exact; the role decides for kinds the first
// switch leaves out. For a Button, having a `checked` value at all makes it a toggle button, so
// one whose value is false is still a toggle, while one without a value is a push button. A
// GameCard is a list item before either test.
AtkRole atk_role(const AccessNode& n) {
    switch (n.kind) {
        case AccessKind::MenuItem: return ATK_ROLE_MENU_ITEM;
        case AccessKind::Live:
        case AccessKind::UrgentLive: return ATK_ROLE_NOTIFICATION;
        case AccessKind::ComboBox: return ATK_ROLE_COMBO_BOX;
        case AccessKind::Slider: return ATK_ROLE_SLIDER;
        case AccessKind::List: return ATK_ROLE_LIST;
        default: break;
    }
    switch (n.role) {
        case AccessRole::Button:
            if (n.kind == AccessKind::GameCard) return ATK_ROLE_LIST_ITEM;
            if (n.kind == AccessKind::Chip || n.checked) return ATK_ROLE_TOGGLE_BUTTON;
            return ATK_ROLE_PUSH_BUTTON;
        case AccessRole::CheckBox: return ATK_ROLE_CHECK_BOX;
        case AccessRole::Label: return ATK_ROLE_LABEL;
        case AccessRole::TextField: return ATK_ROLE_ENTRY;
        case AccessRole::Image: return ATK_ROLE_IMAGE;
        case AccessRole::Link: return ATK_ROLE_LINK;
        case AccessRole::Window: return ATK_ROLE_DIALOG;
        case AccessRole::Other: return ATK_ROLE_UNKNOWN;
    }
    return ATK_ROLE_UNKNOWN;
}

// ENABLED and SENSITIVE are set as a pair, and send_changes announces them as a pair too, so both
// must change together.
void add_common_states(AtkStateSet* set, bool enabled, bool showing = true) {
    if (enabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
}

bool selectable(const AccessNode& n) {
    return n.kind == AccessKind::Chip || n.kind == AccessKind::GameCard || n.kind == AccessKind::MenuItem;
}
// A chip is selected by its check mark, a card or menu item by having the focus. send_changes
// compares this result for the old and new node, so moving from one card to the next reports
// SELECTED off for one and on for the other.
bool selected(const AccessNode& n) {
    return (n.kind == AccessKind::Chip && n.checked.value_or(false)) ||
           ((n.kind == AccessKind::GameCard || n.kind == AccessKind::MenuItem) && n.focused);
}

NodeInfo* info_of(AtkObject* obj);

AtkStateSet* node_states(const NodeInfo& info) {
    const AccessNode& n = info.node;
    AtkStateSet* set = atk_state_set_new();
    add_common_states(set, n.enabled, n.showing);
    if (focusable(n)) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    // The second test covers a focus the widget itself does not claim: frame_focus may pick a
    // dialog's first enabled control, or the dialog itself, while its node says focused is false.
    // info_of gives null when nothing has the focus, which matches no node.
    if (n.focused || info_of(info.bridge->focus) == &info) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (n.checked) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (*n.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    if (selectable(n)) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (selected(n)) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    if (n.role == AccessRole::TextField) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    }
    if (n.role == AccessRole::Window) {
        atk_state_set_add_state(set, ATK_STATE_MODAL);
        // Several dialogs may be open and all are modal, but ACTIVE goes to the topmost alone, in
        // step with the state changes update_nodes sends.
        if (info.topmost) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    }
    return set;
}

// Node corners count from the window's own corner, so the window position is added just for screen
// coordinates. A corner at x 10.7 in a window at x 100 gives 110 on screen and 10 otherwise, as
// fractions are cut off. Any of the four outputs may be null.
void extents_of(const Frame& f, ImVec2 min, ImVec2 max, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    const bool screen = coords == ATK_XY_SCREEN;
    if (x) *x = gint(min.x) + (screen ? f.view.x : 0);
    if (y) *y = gint(min.y) + (screen ? f.view.y : 0);
    if (w) *w = gint(max.x - min.x);
    if (h) *h = gint(max.y - min.y);
}

// -- the application --

gint app_n_children(AtkObject* obj) {
    const AccessBridge::Impl* b = as_app(obj)->bridge;
    return gint(b->frames[0].shown) + gint(b->frames[1].shown);
}

// `i` counts shown windows, not frame numbers: with the first window hidden, child 0 is the second
// one. The caller receives a new reference, as ATK's ref_child requires; an index past the shown
// windows gives null.
AtkObject* app_ref_child(AtkObject* obj, gint i) {
    AccessBridge::Impl* b = as_app(obj)->bridge;
    for (Frame& f : b->frames) {
        if (!f.shown) continue;
        if (i-- == 0) return ATK_OBJECT(g_object_ref(f.obj));
    }
    return nullptr;
}

void vm_app_class_init(VmAppClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = app_n_children;
    atk->ref_child = app_ref_child;
}
void vm_app_init(VmApp* self) { self->bridge = nullptr; }

// -- windows and dialogs --

const std::vector<AtkObject*>& window_children(AtkObject* obj) {
    // Exactly one of `info` and `frame` is set once an object is in use. A null `info` means a
    // real window, so `frame` is then read without a test.
    const VmWindow* w = as_window(obj);
    return w->info ? w->info->children : w->frame->top;
}

// Returns the list's info if it is long enough to be told by item positions, else null. Child
// count, child lookup and index in parent all ask this one function, so the three cannot disagree
// on which numbering a list uses.
const NodeInfo* long_list(AtkObject* obj) {
    const NodeInfo* info = as_window(obj)->info;
    return info && info->node.kind == AccessKind::List && list_size(*info) > WALKED_LIST ? info : nullptr;
}

gint window_n_children(AtkObject* obj) {
    if (const NodeInfo* list = long_list(obj)) return list_size(*list);
    return gint(window_children(obj).size());
}

AtkObject* window_ref_child(AtkObject* obj, gint i) {
    const std::vector<AtkObject*>& children = window_children(obj);
    if (long_list(obj)) {
        // Positions start at 1 and child indexes at 0, so index 36 looks for the item at position
        // 37. An item that is not laid out has no object, and the client gets null for it although
        // the child count includes it.
        for (AtkObject* child : children)
            if (as_node_info(child)->node.position == i + 1) return ATK_OBJECT(g_object_ref(child));
        return nullptr;
    }
    if (i < 0 || size_t(i) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[size_t(i)]));
}

gint window_index_in_parent(AtkObject* obj) {
    const VmWindow* w = as_window(obj);
    if (w->info) return w->info->index;
    return w->frame->window;
}

AtkStateSet* window_states(AtkObject* obj) {
    const VmWindow* w = as_window(obj);
    if (w->info) return node_states(*w->info);
    AtkStateSet* set = atk_state_set_new();
    add_common_states(set, true);
    atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
    if (w->frame->view.active) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    return set;
}

void window_finalize(GObject* obj) {
    // For a real window `info` is null and the delete does nothing; its Frame is part of the Impl
    // and is not freed here.
    delete as_window(obj)->info;
    G_OBJECT_CLASS(vm_window_parent_class)->finalize(obj);
}

void vm_window_class_init(VmWindowClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = window_n_children;
    atk->ref_child = window_ref_child;
    atk->get_index_in_parent = window_index_in_parent;
    atk->ref_state_set = window_states;
    G_OBJECT_CLASS(klass)->finalize = window_finalize;
}
void vm_window_init(VmWindow* self) {
    // Both stay null until the creator fills one in: new_node_object sets `info`, enable() sets
    // `frame`. The object must not be shown to a client before that.
    self->frame = nullptr;
    self->info = nullptr;
}

void window_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    const VmWindow* win = as_window(c);
    if (win->info) {
        extents_of(*win->info->frame, win->info->node.min, win->info->node.max, x, y, w, h, coords);
        return;
    }
    // A window covers its view from corner 0,0, so it goes through the same conversion as a widget
    // would.
    const AccessWindowView& v = win->frame->view;
    extents_of(*win->frame, ImVec2(0, 0), ImVec2(float(v.width), float(v.height)), x, y, w, h, coords);
}

void vm_window_component_init(AtkComponentIface* iface) { iface->get_extents = window_extents; }

// -- widgets --

gint node_index_in_parent(AtkObject* obj) {
    const NodeInfo& info = *as_node(obj)->info;
    // The inverse of the lookup in window_ref_child: in a long list, position 37 answers 36.
    // Elsewhere `index` is the place update_nodes counted among the siblings. The parent can be
    // cast to a window because just windows, dialogs and lists have children here.
    if (obj->accessible_parent && long_list(obj->accessible_parent)) return info.node.position - 1;
    return info.index;
}
AtkStateSet* node_ref_states(AtkObject* obj) { return node_states(*as_node(obj)->info); }

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const std::string& value) {
    // Name and value are copied because the caller of get_attributes owns the set and frees the
    // strings with it. Prepending returns a new list head, so the result must replace the old
    // pointer.
    auto* a = g_new(AtkAttribute, 1);
    a->name = g_strdup(name);
    a->value = g_strdup(value.c_str());
    return g_slist_prepend(set, a);
}

AtkAttributeSet* node_attributes(AtkObject* obj) {
    const AccessNode& n = as_node(obj)->info->node;
    AtkAttributeSet* set = nullptr;
    // Positions count from 1, so a zero in either number means the widget belongs to no set, and
    // neither attribute is given.
    if (n.position > 0 && n.set_size > 0) {
        set = add_attribute(set, "posinset", std::to_string(n.position));
        set = add_attribute(set, "setsize", std::to_string(n.set_size));
    }
    if (n.kind != AccessKind::Live && n.kind != AccessKind::UrgentLive) return set;
    // The notice line: its changes are spoken as they come, whole; an error at once.
    const char* live = n.kind == AccessKind::UrgentLive ? "assertive" : "polite";
    for (const char* name : {"live", "container-live"}) set = add_attribute(set, name, live);
    for (const char* name : {"atomic", "container-atomic"}) set = add_attribute(set, name, "true");
    return set;
}

void node_finalize(GObject* obj) {
    // The object owns its NodeInfo, so the info stays valid for as long as anyone, a client's call
    // included, holds a reference to the object.
    delete as_node(obj)->info;
    G_OBJECT_CLASS(vm_node_parent_class)->finalize(obj);
}

void vm_node_class_init(VmNodeClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_index_in_parent = node_index_in_parent;
    atk->ref_state_set = node_ref_states;
    atk->get_attributes = node_attributes;
    G_OBJECT_CLASS(klass)->finalize = node_finalize;
}
void vm_node_init(VmNode* self) { self->info = nullptr; }

void node_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    const NodeInfo& i = *as_node(c)->info;
    extents_of(*i.frame, i.node.min, i.node.max, x, y, w, h, coords);
}

void vm_node_component_init(AtkComponentIface* iface) { iface->get_extents = node_extents; }

gint node_n_actions(AtkAction* a) { return activatable(as_node(a)->info->node) ? 1 : 0; }

gboolean node_do_action(AtkAction* a, gint i) {
    const NodeInfo& info = *as_node(a)->info;
    // Checked again here, since the widget may have been disabled after the client asked for its
    // actions. TRUE means the click was queued; the frame loop acts on it later, when it calls
    // take_activations.
    if (i != 0 || !activatable(info.node)) return FALSE;
    info.bridge->activate(info);
    return TRUE;
}

const gchar* node_action_name(AtkAction* a, gint i) { return i == 0 && node_n_actions(a) ? "click" : nullptr; }

void vm_node_action_init(AtkActionIface* iface) {
    iface->get_n_actions = node_n_actions;
    iface->do_action = node_do_action;
    iface->get_name = node_action_name;
    iface->get_localized_name = node_action_name;
}

// A field's text is its content; any other widget's, what it shows.
const std::string& text_of(const AccessNode& n) { return n.role == AccessRole::TextField ? n.text : n.name; }

// Counts characters, not bytes, because ATK's text offsets are in characters: "Café" is 5 bytes
// long but gives 4.
gint text_length(const std::string& s) { return gint(g_utf8_strlen(s.c_str(), glong(s.size()))); }

gint node_character_count(AtkText* t) { return text_length(text_of(as_node(t)->info->node)); }

gchar* node_text(AtkText* t, gint start, gint end) {
    const std::string& s = text_of(as_node(t)->info->node);
    // Offsets out of range are clamped rather than refused. For a text of 4 characters, an end of
    // -1 or 9 becomes 4, and a start beyond the end is pulled back to it, which gives an empty
    // string. The clamping must come first because g_utf8_substring trusts its offsets. The caller
    // frees the result.
    const glong count = g_utf8_strlen(s.c_str(), glong(s.size()));
    if (end < 0 || end > count) end = gint(count);
    if (start < 0) start = 0;
    if (start > end) start = end;
    return g_utf8_substring(s.c_str(), start, end);
}

gint node_caret(AtkText* t) {
    const AccessNode& n = as_node(t)->info->node;
    return n.role == AccessRole::TextField ? n.caret : -1;
}

// The text is one line: a line (or any span wider than a character) is all of it.
gchar* node_string_at(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    // With the text "Play", a request for the character at offset 2 gives "a" with the range 2 to
    // 3, while a request for the line gives the whole word with 0 to 4.
    const gint count = node_character_count(t);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR && offset >= 0 && offset < count) {
        *start = offset;
        *end = offset + 1;
    } else {
        *start = 0;
        *end = count;
    }
    return node_text(t, *start, *end);
}

void vm_node_text_init(AtkTextIface* iface) {
    iface->get_character_count = node_character_count;
    iface->get_text = node_text;
    iface->get_caret_offset = node_caret;
    iface->get_string_at_offset = node_string_at;
    // The older call, which screen readers still make for a field's line.
    iface->get_text_at_offset = [](AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
        return node_string_at(t, offset,
                              boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR : ATK_TEXT_GRANULARITY_LINE,
                              start, end);
    };
}

// A widget without a value answers with a default AccessValue, because the value interface is
// present on every VmNode and may be asked of a button.
AccessValue value_of(AtkValue* v) { return as_node(v)->info->node.value.value_or(AccessValue{}); }

void set_double(GValue* out, double d) {
    // g_value_init accepts only a zeroed GValue, and the memory passed in by the caller may hold
    // anything.
    memset(out, 0, sizeof *out);
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, d);
}

void value_current(AtkValue* v, GValue* out) { set_double(out, value_of(v).now); }
void value_minimum(AtkValue* v, GValue* out) { set_double(out, value_of(v).min); }
void value_maximum(AtkValue* v, GValue* out) { set_double(out, value_of(v).max); }

void value_and_text(AtkValue* v, gdouble* value, gchar** text) {
    // Either output may be null. No text is offered for the value, so a client has to speak the
    // number.
    if (value) *value = value_of(v).now;
    if (text) *text = nullptr;
}

AtkRange* value_range(AtkValue* v) {
    const AccessValue a = value_of(v);
    return atk_range_new(a.min, a.max, nullptr);
}

void vm_node_value_init(AtkValueIface* iface) {
    iface->get_current_value = value_current;
    iface->get_minimum_value = value_minimum;
    iface->get_maximum_value = value_maximum;
    iface->get_value_and_text = value_and_text;
    iface->get_range = value_range;
}

AtkObject* util_root() { return g_root; }

// atk-bridge hears the objects' signals through these: "Toolkit:Type:signal" names
// become emission hooks.
std::map<guint, std::pair<guint, gulong>>& event_hooks() {
    static std::map<guint, std::pair<guint, gulong>> hooks;
    return hooks;
}

// Splits "Toolkit:Type:signal" and hooks the signal for all objects of that type; the toolkit part
// is not compared with anything. The result is 0 if a part is missing, the type is not registered
// or it has no such signal. Ids given out start at 1, so 0 stays free to mean failure.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
    gchar** parts = g_strsplit(event_type, ":", 3);
    guint id = 0;
    if (parts[0] && parts[1] && parts[2]) {
        const GType type = g_type_from_name(parts[1]);
        if (type != 0) {
            const bool iface = G_TYPE_IS_INTERFACE(type);
            // A type's signals come into being when its class or interface is first initialised,
            // so it must be referenced before the lookup or the signal might not be found.
            // Interfaces and classes need different calls, and the release below has to match.
            gpointer ref = iface ? g_type_default_interface_ref(type) : g_type_class_ref(type);
            const guint signal = g_signal_lookup(parts[2], type);
            if (signal != 0) {
                static guint next_id = 0;
                id = ++next_id;
                event_hooks()[id] = {signal, g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr)};
                hooks_changed();
            }
            if (iface)
                g_type_default_interface_unref(ref);
            else
                g_type_class_unref(ref);
        }
    }
    g_strfreev(parts);
    return id;
}

void util_remove_listener(guint id) {
    auto it = event_hooks().find(id);
    // An id that is unknown or already removed is ignored, and hooks_changed is not called for it.
    if (it == event_hooks().end()) return;
    g_signal_remove_emission_hook(it->second.first, it->second.second);
    event_hooks().erase(it);
    hooks_changed();
}

// The clients' key listeners (atk-bridge's, which asks the registry's device event
// controller), called for every key the window receives.
std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>>& key_snoopers() {
    static std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>> listeners;
    return listeners;
}

guint util_add_key_listener(AtkKeySnoopFunc listener, gpointer data) {
    static guint next_id = 0;
    const guint id = ++next_id;
    key_snoopers()[id] = {listener, data};
    // A listener may be added while no bridge is set; enable() therefore reads the map itself to
    // give the flag its first value.
    if (g_bridge) g_bridge->key_listeners = true;
    return id;
}

void util_remove_key_listener(guint id) {
    key_snoopers().erase(id);
    if (g_bridge) g_bridge->key_listeners = !key_snoopers().empty();
}

const gchar* util_toolkit_name() { return "Velmoria"; }
const gchar* util_toolkit_version() { return "1"; }

// ---- Keeping objects across frames ----

// A node keeps its object while it keeps its widget id (or, without one, its role and text).
std::vector<std::string> node_keys(const std::vector<AccessNode>& nodes) {
    std::map<std::string, int> seen;
    std::vector<std::string> keys;
    keys.reserve(nodes.size());
    for (const AccessNode& n : nodes) {
        // A widget that moves into or out of a dialog is another object.
        std::string k = std::string(1, char('a' + int(n.role))) + (n.id ? "#" + std::to_string(n.id) : "=" + n.name);
        // Reads a key made earlier in this loop, so a parent has to stand before its children in
        // the list.
        if (n.parent >= 0) k += "@" + keys[size_t(n.parent)];
        const int count = seen[k]++;
        keys.push_back(k + "/" + std::to_string(count));
    }
    return keys;
}

// A dialog is named by its title, the first text drawn in it, and described by the text
// that follows up to its first control: its question or message.
void name_dialogs(std::vector<AccessNode>& nodes) {
    // Looks at the dialog's direct children up to the next dialog. With the labels "Delete save?"
    // and "This cannot be undone." followed by a button, the first becomes the name and the second
    // the description. Further text labels are joined with spaces. Without a label the name stays
    // as it was, and the description is emptied.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].role != AccessRole::Window) continue;
        bool titled = false;
        std::string body;
        for (size_t j = i + 1; j < nodes.size() && nodes[j].role != AccessRole::Window; ++j) {
            if (nodes[j].parent != int(i)) continue;
            if (focusable(nodes[j])) break;
            if (nodes[j].role != AccessRole::Label) continue;
            if (!titled) {
                nodes[i].name = nodes[j].name;
                titled = true;
            } else {
                if (!body.empty()) body += ' ';
                body += nodes[j].name;
            }
        }
        nodes[i].description = std::move(body);
    }
}

void set_text(AtkObject* obj, const std::string& name, const std::string& description) {
    // ATK's setters notify clients on each call, so they are called just when the text differs;
    // otherwise each applied frame would report every widget as renamed. A missing description
    // counts as equal to an empty one.
    const char* old_name = atk_object_get_name(obj);
    if (!old_name || name != old_name) atk_object_set_name(obj, name.c_str());
    const char* old_desc = atk_object_get_description(obj);
    if (!old_desc ? !description.empty() : description != old_desc) atk_object_set_description(obj, description.c_str());
}

bool live(const AccessNode& n) { return n.kind == AccessKind::Live || n.kind == AccessKind::UrgentLive; }

// A notice is spoken when it shows: screen readers present a notification then, once.
void announce_live(AtkObject* obj, const AccessNode& n, bool fresh) {
    if (!live(n) || n.name.empty()) return;
    // An object that is already showing would give no change to react to, so SHOWING is first
    // reported off and then on again. The widget's own `showing` value is not altered. A fresh
    // object needs the second event alone, and an empty notice stays silent.
    if (!fresh) atk_object_notify_state_change(obj, ATK_STATE_SHOWING, FALSE);
    atk_object_notify_state_change(obj, ATK_STATE_SHOWING, TRUE);
    g_signal_emit_by_name(obj, "text-changed::insert", 0, text_length(n.name));
}

// atk-bridge hooks the objects' signals while a client talks to the program and unhooks
// them when the last one leaves: the frame loop hands its widgets over only meanwhile.
// atk-bridge keeps its hooks when a client goes away, so the registry says whether any
// client still listens to events: the frame loop hands over nothing once none does.
void hooks_changed() {
    if (!g_bridge) return;
    // Clients set to -1 means unknown and counts as listening; 0 means the registry saw them all
    // leave. With hooks in place, -1 or 2 gives true and 0 gives false.
    const bool now = !event_hooks().empty() && g_bridge->clients != 0;
    // The exchange returns the previous value, so repeated calls with an unchanged answer end here
    // without a log line or a wake-up. The wake-up below is needed because an idle window draws no
    // frame and so would not publish to the new client.
    if (g_bridge->listening.exchange(now) == now) return;
    bridge_log()->info(now ? "a client listens" : "no client listens any more");
    if (now && g_bridge->wake) g_bridge->wake();
}

AtkObject* new_node_object(AccessBridge::Impl* bridge, Frame& f, const AccessNode& n, AtkObject* parent) {
    // The info takes its own copy of the node and passes to the object made below. The reference
    // returned is the one the frame's entry keeps; the index is a placeholder that update_nodes
    // fills in once all siblings are known.
    auto* info = new NodeInfo{bridge, &f, 0, n};
    AtkObject* obj;
    if (container(n)) {
        auto* w = as_window(g_object_new(vm_window_get_type(), nullptr));
        w->info = info;
        obj = ATK_OBJECT(w);
    } else {
        auto* node = as_node(g_object_new(vm_node_get_type(), nullptr));
        node->info = info;
        obj = ATK_OBJECT(node);
    }
    // Set in place: a new object sends no change events before it is announced.
    obj->role = atk_role(n);
    obj->name = g_strdup(n.name.c_str());
    obj->description = g_strdup(n.description.c_str());
    // The child holds a reference to its parent, which AtkObject drops at finalization, so a
    // client that still keeps a child can walk upwards.
    obj->accessible_parent = ATK_OBJECT(g_object_ref(parent));
    return obj;
}

NodeInfo* as_node_info(AtkObject* obj) { return info_of(obj); }

NodeInfo* info_of(AtkObject* obj) {
    // Accepts null, a widget, a dialog or list, or a real window; the last has no info and also
    // gives null. The application object must not be passed, as it is neither a node nor a window.
    if (!obj) return nullptr;
    if (G_TYPE_CHECK_INSTANCE_TYPE(obj, vm_node_get_type())) return as_node(obj)->info;
    return as_window(obj)->info;
}

gboolean quit_loop(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

void on_status_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
    // The signal's contents are not read: query_status asks for both properties again, so a change
    // of either one is handled in the same way.
    static_cast<AccessBridge::Impl*>(data)->query_status();
}

void on_bus_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    // GLib also calls this when the name already has an owner as the watch begins, so this is
    // where the first status query at startup comes from.
    static_cast<AccessBridge::Impl*>(data)->query_status();
}

bool forced_on() {
    const char* v = std::getenv("VELMORIA_ACCESSIBILITY");
    return v && std::string_view(v) == "1";
}

// A session bus GLib would reach without starting one of its own.
bool session_bus_reachable() {
    // The address variable wins if it is not empty; otherwise a `bus` entry in the runtime
    // directory must exist. The error code form of exists() makes an unreadable path count as
    // absent instead of throwing.
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (addr && *addr) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

// ---- The accessibility thread ----

void AccessBridge::Impl::run() {
    GError* error = nullptr;
    session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        bridge_log()->info("no session bus, so no accessibility output: {}", error ? error->message : "");
        g_clear_error(&error);
    } else {
        // The session ending must not end the program with it.
        g_dbus_connection_set_exit_on_close(session, FALSE);
        if (forced_on()) {
            enable();
        } else {
            // Assistive technologies say they are on through the accessibility bus's status.
            status_subscription = g_dbus_connection_signal_subscribe(
                session, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/a11y/bus",
                "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE, on_status_changed, this, nullptr);
            bus_watch = g_bus_watch_name_on_connection(session, "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       on_bus_appeared, nullptr, this, nullptr);
        }
    }
    g_main_loop_run(loop);
    // The shared session connection outlives this bridge: nothing it hears may reach it later.
    if (bus_watch) g_bus_unwatch_name(bus_watch);
    // Subscriptions and watches carry a bare pointer to this bridge, so they are removed before
    // the connections and the objects they would reach.
    if (registry_subscription) g_dbus_connection_signal_unsubscribe(a11y, registry_subscription);
    for (const auto& [name, watch] : client_watches) g_bus_unwatch_name(watch);
    client_watches.clear();
    if (a11y) {
        g_dbus_connection_close_sync(a11y, nullptr, nullptr);
        g_object_unref(a11y);
    }
    if (status_subscription) g_dbus_connection_signal_unsubscribe(session, status_subscription);
    // Lowered before the objects go, so that the frame loop stops offering frames and keys. The
    // adaptor is shut down next, while the objects it exported still exist, and their references
    // are released after that.
    listening = false;
    key_listeners = false;
    bridged_flag = false;
    if (bridged) atk_bridge_adaptor_cleanup();
    for (Frame& f : frames) {
        for (Frame::Entry& e : f.entries) g_object_unref(e.obj);
        f.entries.clear();
        if (f.obj) g_object_unref(f.obj);
    }
    if (focus) g_object_unref(focus);
    if (root) g_object_unref(root);
    g_root = nullptr;
    g_bridge = nullptr;
    if (session) g_object_unref(session);
}

void AccessBridge::Impl::query_status() {
    GError* error = nullptr;
    // The no-auto-start flag keeps the question from starting the accessibility bus on a system
    // that does not use it. The call blocks this thread for up to 5 seconds, but not the window.
    // On failure nothing changes, and a later signal asks again.
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
        nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return;
    }
    GVariant* props = g_variant_get_child_value(reply, 0);
    // A property that is missing or not a boolean leaves its variable FALSE. One of the two being
    // true is enough, and both being false does not switch a running bridge off.
    gboolean enabled = FALSE, reader = FALSE;
    g_variant_lookup(props, "IsEnabled", "b", &enabled);
    g_variant_lookup(props, "ScreenReaderEnabled", "b", &reader);
    g_variant_unref(props);
    g_variant_unref(reply);
    if (enabled || reader) enable();
}

void AccessBridge::Impl::enable() {
    // Status signals may arrive many times, but registration happens once. If the adaptor fails to
    // start, `bridged` stays false and the next signal tries again; the `root` test keeps that
    // second try from building the objects twice.
    if (bridged) return;
    if (!root) {
        AtkUtilClass* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
        // The functions, the root and g_bridge must be in place before atk_bridge_adaptor_init,
        // which asks ATK for the root and adds its listeners through them.
        util->get_root = util_root;
        util->get_toolkit_name = util_toolkit_name;
        util->get_toolkit_version = util_toolkit_version;
        util->add_global_event_listener = util_add_listener;
        util->remove_global_event_listener = util_remove_listener;
        util->add_key_event_listener = util_add_key_listener;
        util->remove_key_event_listener = util_remove_key_listener;
        root = ATK_OBJECT(g_object_new(vm_app_get_type(), nullptr));
        as_app(root)->bridge = this;
        atk_object_set_role(root, ATK_ROLE_APPLICATION);
        atk_object_set_name(root, app_name.c_str());
        g_root = root;
        g_bridge = this;
        key_listeners = !key_snoopers().empty();
        for (int w = 0; w < 2; ++w) {
            frames[w].window = w;
            auto* obj = as_window(g_object_new(vm_window_get_type(), nullptr));
            obj->frame = &frames[w];
            frames[w].obj = ATK_OBJECT(obj);
            atk_object_set_role(frames[w].obj, ATK_ROLE_FRAME);
            atk_object_set_parent(frames[w].obj, root);
        }
    }
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        bridge_log()->warn("the accessibility bridge did not start");
        return;
    }
    bridged = true;
    // A copy for the frame loop: `bridged` itself is a plain bool and is read on this thread
    // alone.
    bridged_flag = true;
    bridge_log()->info("registered with the accessibility bus");
    watch_clients();
}

namespace {

void on_registry_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer data) {
    static_cast<AccessBridge::Impl*>(data)->count_clients();
}

void on_client_vanished(GDBusConnection*, const gchar* name, gpointer data) {
    static_cast<AccessBridge::Impl*>(data)->client_gone(name);
}

}  // namespace

void AccessBridge::Impl::watch_clients() {
    // Needs the session connection and runs once: an open `a11y` connection means the watching has
    // been set up.
    if (a11y || !session) return;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                                  nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return;  // clients are then taken to stay while atk-bridge's hooks do
    }
    const gchar* address = nullptr;
    // The `&s` format lends a pointer into the reply instead of copying it, so the reply can be
    // released only after the connection has been opened with that address.
    g_variant_get(reply, "(&s)", &address);
    a11y = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_variant_unref(reply);
    if (!a11y) {
        bridge_log()->info("cannot watch the accessibility bus's clients: {}", error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_set_exit_on_close(a11y, FALSE);
    // The registry tells when a client starts or stops listening (also when it vanishes).
    registry_subscription = g_dbus_connection_signal_subscribe(
        a11y, "org.a11y.atspi.Registry", "org.a11y.atspi.Registry", nullptr, "/org/a11y/atspi/registry", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_registry_signal, this, nullptr);
    count_clients();
}

void AccessBridge::Impl::count_clients() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                  "org.a11y.atspi.Registry", "GetRegisteredEvents", nullptr,
                                                  G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                                  nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return;
    }
    // The reply lists pairs of client and event, and one client often asks for several. Three
    // pairs from one name and one from another make two clients, hence the set. The set copies the
    // borrowed strings, so it outlives the reply.
    GVariant* events = g_variant_get_child_value(reply, 0);
    std::set<std::string> names;
    GVariantIter it;
    g_variant_iter_init(&it, events);
    const gchar* name = nullptr;
    const gchar* event = nullptr;
    while (g_variant_iter_next(&it, "(&s&s)", &name, &event)) names.insert(name);
    g_variant_unref(events);
    g_variant_unref(reply);
    // A client that ends (or crashes) is seen going by its name: the registry says nothing.
    for (auto w = client_watches.begin(); w != client_watches.end();) {
        // Clients still in the list keep their watch. For the others the watch is ended before its
        // entry goes, and erase() supplies the iterator to go on with.
        if (names.count(w->first)) {
            ++w;
            continue;
        }
        g_bus_unwatch_name(w->second);
        w = client_watches.erase(w);
    }
    for (const std::string& n : names)
        if (!client_watches.count(n))
            client_watches[n] = g_bus_watch_name_on_connection(a11y, n.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                               on_client_vanished, this, nullptr);
    // A client that only reads (no events) is not in the registry's list: until one that
    // listens came, whether anyone reads is not known, and the window is handed over.
    if (clients >= 0 || !client_watches.empty()) clients = int(client_watches.size());
    bridge_log()->debug("{} clients listen to events", client_watches.size());
    hooks_changed();
}

void AccessBridge::Impl::client_gone(const std::string& name) {
    auto w = client_watches.find(name);
    // A recount may have dropped the name already, and then there is nothing left to do. The name
    // is a string of its own, made from the callback's argument, so it does not depend on the
    // watch ended below.
    if (w == client_watches.end()) return;
    g_bus_unwatch_name(w->second);
    client_watches.erase(w);
    // Set without asking the registry, which may still list the vanished client. At 0,
    // hooks_changed tells the frame loop to stop.
    clients = int(client_watches.size());
    hooks_changed();
}

void AccessBridge::Impl::activate(const NodeInfo& info) {
    {
        // The block ends the lock before wake() runs, so a frame loop that wakes at once can take
        // the list without waiting for this thread.
        std::lock_guard lock(mutex);
        activations.push_back(AccessActivation{info.frame->window, info.node.id, info.node.kind});
    }
    if (wake) wake();  // an idle window wakes for the frame that acts on it
}

// Shows one key to every listener and returns true if any of them claims it. The loop does not
// stop at the first claim, so each client sees the whole stream of keys.
bool AccessBridge::Impl::deliver_key(const AccessKey& key) {
    if (!bridged) return false;
    AtkKeyEventStruct event{};
    event.type = key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.modifiers;
    event.keyval = key.keysym;
    gchar* text = g_strdup(key.text.c_str());
    event.string = text;
    // GTK's length is that of the typed text: none for a named key.
    event.length = key.text.size() > 1 && g_ascii_isalpha(key.text[0]) ? 0 : gint(key.text.size());
    event.keycode = guint16(key.keycode);
    event.timestamp = key.timestamp;
    // A listener may go while another runs (a client leaving): call a copy.
    const auto listeners = key_snoopers();
    bool consumed = false;
    for (const auto& [id, listener] : listeners)
        if (listener.first(&event, listener.second)) consumed = true;
    // The event only points at this copy, so it must stay until the last listener has returned.
    g_free(text);
    return consumed;
}

namespace {

// D-Bus takes UTF-8 text only (libdbus ends the program on anything else), and a shown
// text may hold a file name's bytes as they are.
void make_valid_text(std::string& text) {
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) text = to_utf8_lossy(text);
}

}  // namespace

void AccessBridge::Impl::apply(std::vector<AccessWindowView> views) {
    for (AccessWindowView& v : views) {
        make_valid_text(v.title);
        for (AccessNode& n : v.nodes) {
            make_valid_text(n.name);
            make_valid_text(n.description);
        }
    }
    // The focus is chosen across both windows and moved once, after both are up to date. An active
    // window's focus replaces an earlier choice; an inactive window's is used just when there is
    // none yet. With both holding a focus and the second one active, the second wins.
    AtkObject* next_focus = nullptr;
    for (int w = 0; w < 2; ++w) {
        Frame& f = frames[w];
        if (size_t(w) >= views.size()) {
            hide_frame(f);
            continue;
        }
        const bool active = views[size_t(w)].active;
        show_frame(f, std::move(views[size_t(w)]));
        AtkObject* here = frame_focus(f);
        if (here && (active || !next_focus)) next_focus = here;
    }
    bool again = false;
    // The exchange stands on the left of the `||` so that it runs for both frames. The other way
    // round, a first true would skip it and leave the second frame's flag set for a later call.
    for (Frame& f : frames) again = std::exchange(f.reannounce, false) || again;
    move_focus(next_focus, again);
}

// The focus is the last focused widget drawn in the window; while a dialog shows, in the
// topmost dialog, whose first control has it until another has.
AtkObject* AccessBridge::Impl::frame_focus(const Frame& f) const {
    // Entries are in drawing order, so the last dialog found is the topmost. While there is one,
    // the search below counts just the widgets whose parent it is.
    int dialog = -1;
    for (size_t i = 0; i < f.entries.size(); ++i)
        if (f.entries[i].info->node.role == AccessRole::Window) dialog = int(i);
    AtkObject* last = nullptr;
    AtkObject* first = nullptr;
    AtkObject* typing = nullptr;  // a field being typed in has the keyboard, whatever else shows focus
    for (const Frame::Entry& e : f.entries) {
        const AccessNode& n = e.info->node;
        if (!focusable(n) || (dialog >= 0 && n.parent != dialog)) continue;
        if (!first && n.enabled) first = e.obj;
        if (n.focused) last = e.obj;
        if (n.focused && n.role == AccessRole::TextField) typing = e.obj;
    }
    // Order of choice: a focused text field, the last focused widget, the dialog's first enabled
    // control, the dialog itself. Without a dialog the middle step may give null, meaning that
    // nothing in this window has the focus.
    if (typing) return typing;
    if (last || dialog < 0) return last;
    return first ? first : f.entries[size_t(dialog)].obj;
}

void AccessBridge::Impl::show_frame(Frame& f, AccessWindowView view) {
    // The nodes are taken out because the stored view is kept without them; they live on in the
    // entries. The old active state is saved before the view is replaced, to tell afterwards
    // whether it changed.
    std::vector<AccessNode> nodes = std::move(view.nodes);
    view.nodes.clear();
    const bool was_active = f.view.active;
    f.view = std::move(view);
    set_text(f.obj, f.view.title, "");
    if (!f.shown) {
        f.shown = true;
        // The place among the shown windows: 1 if this is the second window and the first is
        // shown, otherwise 0. app_ref_child counts in the same way.
        g_signal_emit_by_name(root, "children-changed::add", f.window == 1 && frames[0].shown ? 1 : 0, f.obj);
        g_signal_emit_by_name(f.obj, "create");
    }
    if (was_active != f.view.active) {
        atk_object_notify_state_change(f.obj, ATK_STATE_ACTIVE, f.view.active);
        if (f.view.active) {
            g_signal_emit_by_name(f.obj, "activate");
            // Back from the play window or a file picker: say where the keyboard is.
            f.reannounce = true;
        }
    }
    update_nodes(f, std::move(nodes));
}

void AccessBridge::Impl::hide_frame(Frame& f) {
    if (!f.shown) return;
    // The focus leaves before its object is released. `focus` may be a widget of the other window,
    // which has to keep it, hence the comparison of frames.
    if (focus && info_of(focus) && info_of(focus)->frame == &f) move_focus(nullptr);
    for (Frame::Entry& e : f.entries) g_object_unref(e.obj);
    f.entries.clear();
    f.top.clear();
    const int index = f.window == 1 && frames[0].shown ? 1 : 0;
    // Cleared before the signals, so a client that asks for the application's children in response
    // gets the new count. The window object itself is kept, and show_frame uses it again when the
    // window returns.
    f.shown = false;
    g_signal_emit_by_name(f.obj, "destroy");
    g_signal_emit_by_name(root, "children-changed::remove", index, f.obj);
}

namespace {

// Tells the clients how a parent's children changed from `old` to `now`: the gone ones
// from the end, so each index is right when sent, then the new ones; when those that stay
// changed their order, they are sent anew.
void send_children(AtkObject* parent, const std::vector<AtkObject*>& old, const std::vector<AtkObject*>& now) {
    // From A B C to C D: B goes at 1, A at 0, and D is added at 1, while C is left alone. From A B
    // to B A: nothing is new or gone but the order differs, so B goes at 1 and A at 0, then B is
    // added at 0 and A at 1.
    const std::set<AtkObject*> in_now(now.begin(), now.end()), in_old(old.begin(), old.end());
    for (size_t i = old.size(); i-- > 0;)
        if (!in_now.count(old[i])) g_signal_emit_by_name(parent, "children-changed::remove", gint(i), old[i]);
    std::vector<AtkObject*> kept_old, kept_now;
    for (AtkObject* o : old)
        if (in_now.count(o)) kept_old.push_back(o);
    for (AtkObject* o : now)
        if (in_old.count(o)) kept_now.push_back(o);
    const bool in_order = kept_old == kept_now;
    if (!in_order)
        for (size_t i = kept_old.size(); i-- > 0;)
            g_signal_emit_by_name(parent, "children-changed::remove", gint(i), kept_old[i]);
    for (size_t j = 0; j < now.size(); ++j)
        if (!in_order || !in_old.count(now[j])) g_signal_emit_by_name(parent, "children-changed::add", gint(j), now[j]);
}

// What changed on a widget that stays, as the events a screen reader follows.
void send_changes(AtkObject* obj, const AccessNode& old, const AccessNode& now) {
    if (atk_role(old) != atk_role(now)) atk_object_set_role(obj, atk_role(now));
    // A missing `checked` counts as false, so a widget that gains an unchecked box sends no
    // CHECKED event.
    if (old.checked.value_or(false) != now.checked.value_or(false))
        atk_object_notify_state_change(obj, ATK_STATE_CHECKED, now.checked.value_or(false));
    if (selected(old) != selected(now)) atk_object_notify_state_change(obj, ATK_STATE_SELECTED, selected(now));
    if (old.enabled != now.enabled) {
        atk_object_notify_state_change(obj, ATK_STATE_ENABLED, now.enabled);
        atk_object_notify_state_change(obj, ATK_STATE_SENSITIVE, now.enabled);
    }
    // Notices are left out because announce_live uses SHOWING to have them spoken, and a second
    // event could repeat one.
    if (old.showing != now.showing && !live(now)) atk_object_notify_state_change(obj, ATK_STATE_SHOWING, now.showing);
    if (now.role == AccessRole::TextField && old.text != now.text) {
        // A change is told as the whole text going and the new one coming, not as the smallest
        // edit: "abc" to "abcd" sends a deletion of 3 characters at 0, then an insertion of 4.
        // Lengths are in characters, and an empty side sends nothing.
        if (!old.text.empty()) g_signal_emit_by_name(obj, "text-changed::delete", 0, text_length(old.text));
        if (!now.text.empty()) g_signal_emit_by_name(obj, "text-changed::insert", 0, text_length(now.text));
    }
    // Sent after the text events, as the caret's place refers to the new text. It is also sent
    // when just the text changed, and a negative caret is not reported.
    if (now.role == AccessRole::TextField && (old.caret != now.caret || old.text != now.text) && now.caret >= 0)
        g_signal_emit_by_name(obj, "text-caret-moved", now.caret);
    if (now.value && (!old.value || old.value->now != now.value->now)) g_object_notify(G_OBJECT(obj), "accessible-value");
    if (old.name != now.name) announce_live(obj, now, false);
}

}  // namespace

void AccessBridge::Impl::update_nodes(Frame& f, std::vector<AccessNode> nodes) {
    // Names come before keys: a dialog without an id is keyed by its name, which is its title only
    // after this step.
    name_dialogs(nodes);
    const std::vector<std::string> keys = node_keys(nodes);
    std::map<std::string, Frame::Entry> kept;
    // Begins with every old entry; each match below takes one out, so what is left at the end are
    // the widgets that are gone.
    for (const Frame::Entry& e : f.entries) kept.emplace(e.key, e);
    // Every parent's children as they were.
    std::map<AtkObject*, std::vector<AtkObject*>> old_children{{f.obj, f.top}};
    for (const Frame::Entry& e : f.entries)
        if (container(e.info->node)) old_children[e.obj] = e.info->children;

    std::set<AtkObject*> was_topmost;
    for (const Frame::Entry& e : f.entries)
        if (e.info->topmost) was_topmost.insert(e.obj);
    std::vector<Frame::Entry> next;
    std::vector<bool> fresh;
    next.reserve(keys.size());
    int topmost = -1;
    for (size_t j = 0; j < keys.size(); ++j)
        if (nodes[j].role == AccessRole::Window) topmost = int(j);
    std::vector<AccessNode> old_nodes(keys.size());
    for (size_t j = 0; j < keys.size(); ++j) {
        AccessNode& n = nodes[j];
        // A parent is used only if it stands earlier in the list and thus already has an object;
        // otherwise the window becomes the parent.
        AtkObject* parent = n.parent >= 0 && size_t(n.parent) < j ? next[size_t(n.parent)].obj : f.obj;
        auto it = kept.find(keys[j]);
        if (it == kept.end()) {
            AtkObject* obj = new_node_object(this, f, n, parent);
            next.push_back(Frame::Entry{keys[j], obj, info_of(obj)});
            fresh.push_back(true);
        } else {
            // The entry is copied out before the erase that would destroy it; its reference moves
            // along to `next` without being counted again. The parent object need not be set anew,
            // because the key contains the parent's key and so a match implies the same parent.
            Frame::Entry e = it->second;
            kept.erase(it);
            // The old node is put aside for send_changes before the new one takes its place in the
            // object.
            old_nodes[j] = std::move(e.info->node);
            e.info->node = std::move(n);
            e.info->children.clear();
            next.push_back(e);
            fresh.push_back(false);
        }
        next.back().info->topmost = int(j) == topmost;
    }
    // Every parent's children as they are now, and each widget's place among them.
    std::vector<AtkObject*> top;
    for (Frame::Entry& e : next) {
        const int parent = e.info->node.parent;
        std::vector<AtkObject*>& siblings =
            parent >= 0 && size_t(parent) < next.size() ? next[size_t(parent)].info->children : top;
        // The number of siblings so far is this widget's index: the first child gets 0. The lists
        // are filled in drawing order, so the indexes match the order in which children are handed
        // out.
        e.info->index = int(siblings.size());
        siblings.push_back(e.obj);
    }

    // Gone widgets first (a gone dialog takes its widgets with it), then the changes.
    for (auto& [key, gone] : kept)
        if (gone.obj == focus) move_focus(nullptr);
    send_children(f.obj, f.top, top);
    for (size_t j = 0; j < next.size(); ++j) {
        Frame::Entry& e = next[j];
        if (!container(e.info->node)) continue;
        // A dialog or list that has just appeared has no old list and is given an empty one, so
        // all its children are sent as added.
        auto old = old_children.find(e.obj);
        send_children(e.obj, old == old_children.end() ? std::vector<AtkObject*>{} : old->second, e.info->children);
    }
    f.top = std::move(top);
    for (size_t j = 0; j < next.size(); ++j) {
        Frame::Entry& e = next[j];
        const AccessNode& now = e.info->node;
        // A new object got its texts and role when it was made, so there is no change to compare;
        // it sends just its opening or notice events.
        if (fresh[j]) {
            if (now.role == AccessRole::Window) {
                // A dialog that opens is announced by its title and message, then its focus.
                g_signal_emit_by_name(e.obj, "create");
                if (e.info->topmost) {
                    atk_object_notify_state_change(e.obj, ATK_STATE_ACTIVE, TRUE);
                    g_signal_emit_by_name(e.obj, "activate");
                }
            }
            announce_live(e.obj, now, true);
            continue;
        }
        const AccessNode& old = old_nodes[j];
        set_text(e.obj, now.name, now.description);
        send_changes(e.obj, old, now);
    }
    // A dialog that comes back on top (the one above it closed) is active again.
    for (size_t j = 0; j < next.size(); ++j) {
        const Frame::Entry& e = next[j];
        // Compares the old and new topmost state of dialogs that stay. If B opens above A, A
        // reports ACTIVE off here; when B closes, A reports it on and is activated again. New
        // dialogs did this in the loop above.
        if (fresh[j] || e.info->node.role != AccessRole::Window || was_topmost.count(e.obj) == e.info->topmost) continue;
        atk_object_notify_state_change(e.obj, ATK_STATE_ACTIVE, e.info->topmost);
        if (e.info->topmost) g_signal_emit_by_name(e.obj, "activate");
    }
    // Released last, because the removal signals pass these objects on and the saved child lists
    // still point at them.
    for (auto& [key, gone] : kept) g_object_unref(gone.obj);
    f.entries = std::move(next);
}

void AccessBridge::Impl::move_focus(AtkObject* next, bool again) {
    // With `again` the focus events are repeated for an unchanged widget, so that its name is
    // spoken when the window gets the keyboard back; otherwise an unchanged focus sends nothing.
    if (next == focus) {
        if (again && next) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            atk_focus_tracker_notify(next);
#pragma GCC diagnostic pop
            atk_object_notify_state_change(next, ATK_STATE_FOCUSED, TRUE);
        }
        return;
    }
    AtkObject* old = focus;
    // The bridge holds its own reference to the focus, so the object outlives its entry until the
    // FOCUSED off event has been sent. `focus` is changed before any event, so a client that asks
    // for states in response already gets the new answer from node_states.
    focus = next ? ATK_OBJECT(g_object_ref(next)) : nullptr;
    if (old) {
        atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
        g_object_unref(old);
    }
    if (next) {
        atk_object_notify_state_change(next, ATK_STATE_FOCUSED, TRUE);
        // Deprecated in ATK, but atk-bridge still sends its "focus:" event from it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        atk_focus_tracker_notify(next);
#pragma GCC diagnostic pop
    }
}

// ---- The frame loop's side ----

std::unique_ptr<AccessBridge> AccessBridge::start(std::string app_name, std::function<void()> wake) {
    // Returns null when no session bus can be reached, so the caller must be ready to work without
    // a bridge.
    if (!session_bus_reachable()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->app_name = std::move(app_name);
    impl->wake = std::move(wake);
    // atk-bridge works on GLib's default context; nothing else in the program uses it.
    impl->context = g_main_context_ref(g_main_context_default());
    impl->loop = g_main_loop_new(impl->context, FALSE);
    // The thread keeps a bare pointer, which stays right because moving the unique_ptr into the
    // AccessBridge does not move the Impl. Context and loop are created first, as run() uses them.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        pthread_setname_np(pthread_self(), "accessibility");
        raw->run();
    });
    return std::unique_ptr<AccessBridge>(new AccessBridge(std::move(impl)));
}

AccessBridge::AccessBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AccessBridge::~AccessBridge() {
    // The quit is queued as a source, not called directly: g_main_loop_run marks the loop as
    // running when it starts, so a direct quit arriving while run() is still connecting would be
    // lost. A queued source waits until the loop runs.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, quit_loop, impl_->loop, nullptr);
    g_source_attach(quit, impl_->context);
    g_source_unref(quit);
    // The thread uses the loop and the Impl to its last line, so it must have ended before either
    // is released.
    if (impl_->thread.joinable()) impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

// Relaxed order is enough, because no other data is read on the strength of this flag; a value
// that is slightly old is corrected on a later call.
bool AccessBridge::listening() const { return impl_->listening.load(std::memory_order_relaxed); }

namespace {

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Decides whether a frame is worth sending. A field added to AccessNode has to be added here as
// well, or a change in that field alone would not reach clients.
bool same(const AccessNode& a, const AccessNode& b) {
    const auto value = [](const AccessNode& n) {
        // The leading bool keeps a widget without a value apart from one whose value and range are
        // all 0.
        return n.value ? std::tuple(true, n.value->now, n.value->min, n.value->max) : std::tuple(false, 0.0, 0.0, 0.0);
    };
    return a.role == b.role && a.name == b.name && a.checked == b.checked && same(a.min, b.min) &&
           same(a.max, b.max) && a.id == b.id && a.description == b.description && a.focused == b.focused &&
           a.enabled == b.enabled && a.showing == b.showing && a.kind == b.kind && a.parent == b.parent &&
           a.text == b.text && a.caret == b.caret && value(a) == value(b) && a.position == b.position &&
           a.set_size == b.set_size;
}

bool same(const AccessWindowView& a, const AccessWindowView& b) {
    return a.title == b.title && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.active == b.active && std::equal(a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end(),
                                              [](const AccessNode& x, const AccessNode& y) { return same(x, y); });
}

}  // namespace

void AccessBridge::publish(std::vector<AccessWindowView> windows) {
    Impl& b = *impl_;
    // A frame that changed nothing a client sees sends nothing: an idle window wakes no one.
    if (std::equal(windows.begin(), windows.end(), b.handed.begin(), b.handed.end(),
                   [](const AccessWindowView& x, const AccessWindowView& y) { return same(x, y); }))
        return;
    // The comparison and this copy need no lock, since only the frame loop uses `handed`. The copy
    // must come before the move below, which empties `windows`.
    b.handed = windows;
    std::lock_guard lock(b.mutex);
    b.pending = std::move(windows);
    // If three frames are published before the thread gets its turn, one source runs and applies
    // the third; the first two are dropped.
    if (b.scheduled) return;
    b.scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            std::optional<std::vector<AccessWindowView>> views;
            {
                // Taking the frame and lowering `scheduled` happen under one lock, so a publish
                // either gets its frame taken here or attaches a new source. The lock is gone
                // before apply runs, as apply may spend long on signals and the frame loop must
                // not wait for it.
                std::lock_guard lock(self->mutex);
                views = std::move(self->pending);
                self->pending.reset();
                self->scheduled = false;
            }
            // A frame that arrives before the bridge is registered is taken and dropped.
            if (views && self->bridged) self->apply(std::move(*views));
            return G_SOURCE_REMOVE;
        },
        &b, nullptr);
    g_source_attach(source, b.context);
    g_source_unref(source);
}

bool AccessBridge::wants_keys() const {
    return impl_->key_listeners.load(std::memory_order_relaxed) && impl_->bridged_flag.load(std::memory_order_relaxed);
}

// Asks the clients about a key and waits for the answer: true means a client claimed it. Called by
// the frame loop; without key listeners or a registered bridge it returns false at once.
bool AccessBridge::key_event(const AccessKey& key) {
    if (!wants_keys()) return false;
    struct Job {
        Impl* bridge;
        AccessKey key;
        std::promise<bool> answer;
        // Shared between both sides, because after a timeout the waiting call returns while the
        // job may still be queued.
        std::shared_ptr<std::atomic<bool>> given_up;
    };
    auto given_up = std::make_shared<std::atomic<bool>>(false);
    // Owned by the source from here on, whose destroy function deletes it. The future is fetched
    // first because the job may be gone as soon as the source is attached.
    auto* job = new Job{impl_.get(), key, {}, given_up};
    std::future<bool> answer = job->answer.get_future();
    // In turn with the frames handed over, so what a key did is told after the key.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            // A key the window stopped waiting for is the program's already: a slow screen
            // reader must not pile up keys (and the frames behind them) on this thread.
            j->answer.set_value(!j->given_up->load() && j->bridge->deliver_key(j->key));
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
    g_source_attach(source, impl_->context);
    g_source_unref(source);
    // A screen reader that does not answer must not freeze the window: the key is then the
    // program's.
    if (answer.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        // Tells the job, if it has not started yet, to answer false without asking the listeners,
        // so a client does not act on a key the program has used.
        given_up->store(true);
        bridge_log()->info("the screen reader did not answer a key in time");
        return false;
    }
    try {
        // If the job is deleted without having run, its promise breaks and get() throws, which
        // counts as a key that nobody claimed.
        return answer.get();
    } catch (const std::future_error&) {
        return false;  // the bridge stopped before it asked
    }
}

std::vector<AccessActivation> AccessBridge::take_activations(int window) {
    Impl& b = *impl_;
    std::lock_guard lock(b.mutex);
    std::vector<AccessActivation> out;
    // Moves out the clicks meant for this window and leaves the others for the call made on behalf
    // of their own window, so each click is handed out once.
    std::erase_if(b.activations, [&](const AccessActivation& a) {
        if (a.window != window) return false;
        out.push_back(a);
        return true;
    });
    return out;
}

}  // namespace velmoria::ui

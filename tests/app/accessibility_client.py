#!/usr/bin/python3
# A screen reader's view of the running program, through AT-SPI alone: finds the
# program's window, reads its widgets and acts on them. One scenario an invocation:
#   wait-bus             until the session bus has an accessibility bus, no reader listening
#   legal                the legal notice is read and accepted
#   leave                listens to the window's events, then ends
#   library WINDOW       the classify dialog, the library's focus, a chip, a settings toggle
#   play TITLE           a game card's click starts the game; its window is a second frame
# Exits 0 when every check held; prints what failed otherwise.
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

APP = "Velmoria Beta"
events = []


def fail(message):
    print("FAIL:", message, flush=True)
    print("events heard:", events[-30:], flush=True)
    sys.exit(1)


def pump(seconds=0.05):
    end = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(what, cond, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = cond()
        except GLib.Error:
            value = None
        if value:
            return value
        pump(0.1)
    fail("timed out waiting for " + what)


def session():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def status(name, value):
    session().call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                        GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", value))),
                        None, Gio.DBusCallFlags.NONE, -1, None)


def application():
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        app = desk.getChildAtIndex(i)
        if app is not None and app.name == APP:
            return app
    return None


def main_frame():
    app = wait_for("the program in the registry", application)
    return wait_for("its main window", lambda: app.childCount > 0 and app.getChildAtIndex(0))


def nodes(frame):
    """Every widget under the frame, in reading order (a dialog's within it)."""
    out = []
    for i in range(frame.childCount):
        child = frame.getChildAtIndex(i)
        out.append(child)
        if child is not None and child.childCount:
            out.extend(nodes(child))
    return out


def find(frame, role, name):
    for n in nodes(frame):
        if n is not None and n.getRole() == role and n.name == name:
            return n
    return None


def wait_node(frame, role, name, seconds=20):
    return wait_for("%s %r" % (role, name),
                    lambda: find(frame, role, name), seconds)


def has(node, state):
    return node.getState().contains(state)


def click(node):
    action = node.queryAction()
    if action.nActions < 1 or action.getName(0) != "click":
        fail("%r has no click action" % node.name)
    if not action.doAction(0):
        fail("the click on %r was refused" % node.name)


def on_event(event):
    try:
        events.append((event.type, event.source.getRole(), event.source.name, event.detail1))
    except Exception:  # the source may be gone already
        events.append((event.type, None, None, event.detail1))


def listen():
    pyatspi.Registry.registerEventListener(on_event, "focus:", "object:state-changed:focused",
                                           "object:state-changed:checked", "window:activate",
                                           "object:text-changed:insert")


def saw(kind, role, name=None):
    # A state change counts when the state was set; other events carry no such detail.
    return any(t.startswith(kind) and r == role and (name is None or n == name) and
               (d != 0 or not t.startswith("object:state-changed")) for t, r, n, d in events)


def key(window, name):
    subprocess.run(["xdotool", "key", "--window", window, name], check=True)


def scenario_wait_bus():
    def address():
        reply = session().call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]
    wait_for("the accessibility bus", address)
    # The session starts as one where no assistive technology listens.
    status("IsEnabled", False)
    status("ScreenReaderEnabled", False)


def scenario_legal():
    # Nothing is published while no assistive technology says it listens.
    pump(1.0)
    if application() is not None:
        fail("the program registered before a screen reader listened")
    status("ScreenReaderEnabled", True)
    frame = main_frame()
    dialog = wait_node(frame, pyatspi.ROLE_DIALOG, "Legal notice")
    if not has(dialog, pyatspi.STATE_MODAL):
        fail("the legal notice is not modal")
    wait_node(frame, pyatspi.ROLE_LABEL, "Legal notice")
    # The dialog holds its own widgets, its text among them, and is the active window.
    if not has(dialog, pyatspi.STATE_ACTIVE):
        fail("the legal notice is not active")
    body = wait_node(dialog, pyatspi.ROLE_LABEL,
                     "Only use ROMs and BIOS files you are legally entitled to use. Velmoria does not ship "
                     "copyrighted system firmware or game images.")
    if body.parent != dialog or "Only use ROMs" not in body.queryText().getText(0, -1):
        fail("the legal notice's text is not a label of the dialog with its text")
    if not dialog.description.startswith("Only use ROMs"):
        fail("the legal notice is not described by its text: %r" % dialog.description)
    check = wait_node(frame, pyatspi.ROLE_CHECK_BOX, "Turn on cover art downloads")
    if has(check, pyatspi.STATE_CHECKED):
        fail("the cover art check box starts checked")
    accept = wait_node(frame, pyatspi.ROLE_PUSH_BUTTON, "Accept and Continue")
    for state in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_ENABLED, pyatspi.STATE_SHOWING):
        if not has(accept, state):
            fail("Accept and Continue lacks " + pyatspi.stateToString(state))
    ext = accept.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        fail("Accept and Continue has no extents")
    click(accept)
    wait_for("the legal notice to close", lambda: find(frame, pyatspi.ROLE_DIALOG, "Legal notice") is None)


def scenario_leave():
    listen()
    status("ScreenReaderEnabled", True)
    main_frame()
    print("leaving", flush=True)


def scenario_library(window):
    listen()
    status("ScreenReaderEnabled", True)
    frame = main_frame()
    title = "What kind of games are these?"
    wait_node(frame, pyatspi.ROLE_DIALOG, title, 30)
    wait_for("the dialog's title announced", lambda: saw("window:activate", pyatspi.ROLE_DIALOG, title))
    for system in ("NES", "SNES", "Game Boy"):
        wait_node(frame, pyatspi.ROLE_PUSH_BUTTON, system)
    click(find(frame, pyatspi.ROLE_PUSH_BUTTON, "NES"))
    wait_for("the classify dialog to close", lambda: find(frame, pyatspi.ROLE_DIALOG, title) is None)

    def cards():
        return [n for n in nodes(frame) if n is not None and n.getRole() == pyatspi.ROLE_LIST_ITEM]
    found = wait_for("the games' cards", lambda: len(cards()) == 3 and cards())
    for card in found:
        # Its system, then why it cannot simply start.
        if card.description != "NES \u00b7 Not supported":
            fail("card %r reports system %r" % (card.name, card.description))
        if card.parent.getRole() != pyatspi.ROLE_LIST or card.parent.childCount != 3:
            fail("card %r is not an item of the grid's list" % card.name)

    # The import's notice is a notification and a live region: its text is sent as it appears.
    def notice():
        return next((n for n in nodes(frame) if n is not None and n.getRole() == pyatspi.ROLE_NOTIFICATION and
                     "live:polite" in n.getAttributes()), None)
    line = wait_for("the notice line", notice)
    wait_for("the notice %r sent" % line.name,
             lambda: saw("object:text-changed:insert", pyatspi.ROLE_NOTIFICATION, line.name))
    print("notice", line.name, flush=True)

    chip = wait_node(frame, pyatspi.ROLE_TOGGLE_BUTTON, "All")
    if not (has(chip, pyatspi.STATE_SELECTABLE) and has(chip, pyatspi.STATE_SELECTED)):
        fail("the All chip does not report itself selected")

    # The keyboard's focus as the client hears it: onto a card (Tab from the dock when the
    # focus is there), then Tab from the card to the dock.
    subprocess.run(["xdotool", "windowraise", window], check=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)

    def focused_card():
        return next((c for c in cards() if has(c, pyatspi.STATE_FOCUSED)), None)
    pump(0.5)
    if focused_card() is None:
        key(window, "Tab")
    first = wait_for("a card focused", focused_card)
    wait_for("the focus event with the card's title",
             lambda: saw("focus", pyatspi.ROLE_LIST_ITEM, first.name) and
             saw("object:state-changed:focused", pyatspi.ROLE_LIST_ITEM, first.name))
    del events[:]
    key(window, "Tab")
    wait_for("the focus on the dock",
             lambda: saw("object:state-changed:focused", pyatspi.ROLE_PUSH_BUTTON) or
             saw("object:state-changed:focused", pyatspi.ROLE_TOGGLE_BUTTON))
    if has(first, pyatspi.STATE_FOCUSED):
        fail("the card kept the focus after Tab")

    # A dock action by accessibility: Edit opens its dialog, announced by its title.
    del events[:]
    # The dock's button names the game it edits.
    click(wait_for("the dock's Edit button", lambda: next(
        (n for n in nodes(frame) if n is not None and n.getRole() == pyatspi.ROLE_PUSH_BUTTON and
         n.name in ("Edit alpha", "Edit beta", "Edit gamma")), None)))
    wait_node(frame, pyatspi.ROLE_DIALOG, "Edit game")
    wait_for("the Edit dialog announced", lambda: saw("window:activate", pyatspi.ROLE_DIALOG, "Edit game"))
    click(wait_node(frame, pyatspi.ROLE_PUSH_BUTTON, "Cancel"))
    wait_for("the Edit dialog to close", lambda: find(frame, pyatspi.ROLE_DIALOG, "Edit game") is None)

    # A toggle switch in the settings flips by action and says so.
    click(wait_node(frame, pyatspi.ROLE_PUSH_BUTTON, "Settings"))
    toggle = wait_node(frame, pyatspi.ROLE_CHECK_BOX, "Auto update")
    if not toggle.description.startswith("Check at startup"):
        fail("the switch reports description %r, not its row's" % toggle.description)
    before = has(toggle, pyatspi.STATE_CHECKED)
    name = toggle.name
    click(toggle)
    wait_for("%r to flip" % name, lambda: has(find(frame, pyatspi.ROLE_CHECK_BOX, name), pyatspi.STATE_CHECKED) != before)
    print("toggled", name, "from", before, flush=True)


def scenario_play(title):
    status("ScreenReaderEnabled", True)
    app = wait_for("the program in the registry", application)

    def frames():
        return [app.getChildAtIndex(i) for i in range(app.childCount)]
    # A card's click is a click and Enter: the game starts.
    frame = main_frame()
    card = wait_node(frame, pyatspi.ROLE_LIST_ITEM, "Pocket Quest", 30)
    if card.description != "Game Boy":
        fail("the card reports system %r" % card.description)
    click(card)
    play = wait_for("the play window's frame", lambda: next((f for f in frames() if f is not None and f.name == title), None), 60)
    if play.getRole() != pyatspi.ROLE_FRAME or frames()[0].name != APP:
        fail("the frames are %r" % [(f.getRoleName(), f.name) for f in frames()])
    ext = play.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        fail("the play window has no extents")


def scenario_folder():
    status("ScreenReaderEnabled", True)
    frame = main_frame()
    click(wait_node(frame, pyatspi.ROLE_PUSH_BUTTON, "Settings"))
    click(wait_node(frame, pyatspi.ROLE_PUSH_BUTTON, "Open"))

    # The data folder's name is not UTF-8: the notice that names it still reads as text.
    def notice():
        return next((n for n in nodes(frame) if n is not None and n.getRole() == pyatspi.ROLE_NOTIFICATION and
                     n.name.startswith("Could not start the file manager")), None)
    line = wait_for("the notice naming the folder", notice)
    # An error interrupts: it is an assertive live region.
    if "live:assertive" not in line.getAttributes():
        fail("the error notice is not assertive: %r" % line.getAttributes())
    print("notice", line.name, flush=True)


def main():
    which = sys.argv[1]
    if which == "wait-bus":
        scenario_wait_bus()
    elif which == "leave":
        scenario_leave()
    elif which == "legal":
        scenario_legal()
    elif which == "library":
        scenario_library(sys.argv[2])
    elif which == "folder":
        scenario_folder()
    elif which == "play":
        scenario_play(sys.argv[2])
    else:
        fail("no scenario " + which)
    print("OK", flush=True)


main()

# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader sees of the running editor over the desktop's accessibility bus: the
# window, its regions and buttons, and where the focus goes with the menu keys. Prints one
# "ok:" or "FAIL:" line per check; exits non-zero when a check failed.
import subprocess
import sys
import threading
import time

import pyatspi

failures = 0


def check(passed, what):
    global failures
    print(("ok: " if passed else "FAIL: ") + what)
    if not passed:
        failures += 1


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == "quillet":
            return app
    return None


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def describe(node):
    return f"{node.getRoleName()} '{node.name}'"


def has_state(node, state):
    return node.getState().contains(state)


app = None
deadline = time.time() + 20
while app is None and time.time() < deadline:
    app = find_app()
    if app is None:
        time.sleep(0.2)
check(app is not None, "the editor is on the accessibility bus")
if app is None:
    sys.exit(1)

windows = children(app)
check([describe(w) for w in windows] == ["frame 'Untitled.txt - Quillet'"],
      "the window is the one frame: " + ", ".join(describe(w) for w in windows))
frame = windows[0]
check(has_state(frame, pyatspi.STATE_ACTIVE), "the frame is active")

regions = children(frame)
check([describe(r) for r in regions] == ["panel 'Top bar'", "panel 'Editor'",
                                         "status bar 'Status bar'"],
      "the regions are plain panels and a status bar: "
      + ", ".join(describe(r) for r in regions))
if len(regions) == 3:
    buttons = children(regions[0])
    check([describe(b) for b in buttons] == ["push button 'File'", "push button 'Edit'",
                                             "push button 'View'", "push button 'Help'",
                                             "check box 'Toggle Dark Mode'"],
          "the top bar holds the buttons and nothing else: "
          + ", ".join(describe(b) for b in buttons))
    if len(buttons) == 5:
        check(has_state(buttons[4], pyatspi.STATE_CHECKED),
              "Toggle Dark Mode is checked in the dark look")
    status = children(regions[2])
    check([b.getRoleName() for b in status] == ["label"] and status[0].name == "Ready",
          "the status bar holds the label 'Ready'")

events = []


def record(event):
    try:
        events.append((event.type, event.source.getRoleName(), event.source.name or ""))
    except Exception:  # an object that went away meanwhile
        pass


for kind in ("focus:", "object:property-change:accessible-name"):
    pyatspi.Registry.registerEventListener(record, kind)

keys = ["F10", "Right", "Escape", "a"]


def drive():
    try:
        time.sleep(1.0)  # the editor learns of the listeners first
        for key in keys:
            subprocess.run(["xdotool", "key", key], check=False, timeout=10)
            time.sleep(0.6)
    finally:
        pyatspi.Registry.stop()


def in_order(seen, wanted):
    """True when `wanted` occurs in `seen` in this order, other items allowed between."""
    rest = iter(seen)
    return all(item in rest for item in wanted)


threading.Thread(target=drive, daemon=True).start()
pyatspi.Registry.start()

focus = [(role, name) for kind, role, name in events if kind.startswith("focus")]
check(in_order(focus, [("menu item", "New"), ("menu item", "Undo"), ("text", "")]),
      "F10 focuses File > New, Right Edit > Undo, Escape the text area: "
      + ", ".join(f"{r} '{n}'" for r, n in focus))
check(("object:property-change:accessible-name", "label", "Ln 1, Col 2    Chars 1    NOWRAP")
      in events, "typing announces the new status line")

sys.exit(1 if failures else 0)

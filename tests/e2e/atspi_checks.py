# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader sees of the running editor over the desktop's accessibility bus: the
# window, its regions and buttons, where the focus goes with the menu keys, and the text area
# read and edited through its text interfaces. Prints one "ok:" or "FAIL:" line per check (and
# "info:" lines for what Qt's bridge itself sends); exits non-zero when a check failed.
import os
import subprocess
import sys
import tempfile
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


WAIT_SECONDS = 10


def wait_until(condition, seconds=WAIT_SECONDS):
    """Polls `condition` until it holds or `seconds` have passed; returns whether it held."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)  # the poll interval
    return True


def editor_has_heard(node):
    """A call to the editor that it answers only after what the bus handed it before: the
    registry tells it of a new listener before it answers the registration, so after this the
    editor sends the events listened to."""
    node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


app = None
wait_until(lambda: find_app() is not None, 20)
app = find_app()
check(app is not None, "the editor is on the accessibility bus")
if app is None:
    sys.exit(1)

windows = children(app)
check([describe(w) for w in windows] == ["frame 'Untitled.txt - Quillet'"],
      "the window is the one frame: " + ", ".join(describe(w) for w in windows))
frame = windows[0]


def frame_active():
    frame.clearCache()  # the state as the editor tells it now
    return has_state(frame, pyatspi.STATE_ACTIVE)


# The window manager has made the window active; the editor hears of it a moment later.
check(wait_until(frame_active), "the frame is active")

regions = children(frame)
check([describe(r) for r in regions] == ["panel 'Top bar'", "panel 'Editor'", "panel 'Find bar'",
                                         "panel 'Progress'", "status bar 'Status bar'"],
      "the regions are plain panels and a status bar: "
      + ", ".join(describe(r) for r in regions))
if len(regions) == 4:
    check(not has_state(regions[2], pyatspi.STATE_SHOWING),
          "the find bar is not showing until Find shows it")
    buttons = children(regions[0])
    check([describe(b) for b in buttons] == ["push button 'File'", "push button 'Edit'",
                                             "push button 'View'", "push button 'Help'",
                                             "check box 'Toggle Dark Mode'"],
          "the top bar holds the buttons and nothing else: "
          + ", ".join(describe(b) for b in buttons))
    if len(buttons) == 5:
        check(has_state(buttons[4], pyatspi.STATE_CHECKED),
              "Toggle Dark Mode is checked in the dark look")
    status = children(regions[3])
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
editor_has_heard(frame)

status_line = "Ln 1, Col 2    Chars 1    NOWRAP"
# Each key, and the event it brings when all is well: the next key goes once that came (or the
# wait for it ran out, and the checks below tell).
keys = [("F10", ("focus:", "menu item", "New")),
        ("Right", ("focus:", "menu item", "Undo")),
        ("Escape", ("focus:", "text", "Untitled.txt")),
        ("a", ("object:property-change:accessible-name", "label", status_line))]


def drive():
    try:
        for key, brings in keys:
            subprocess.run(["xdotool", "key", key], check=False, timeout=10)
            wait_until(lambda: brings in events)
    finally:
        pyatspi.Registry.stop()


def in_order(seen, wanted):
    """True when `wanted` occurs in `seen` in this order, other items allowed between."""
    rest = iter(seen)
    return all(item in rest for item in wanted)


threading.Thread(target=drive, daemon=True).start()
pyatspi.Registry.start()

focus = [(role, name) for kind, role, name in events if kind.startswith("focus")]
check(in_order(focus, [("menu item", "New"), ("menu item", "Undo"), ("text", "Untitled.txt")]),
      "F10 focuses File > New, Right Edit > Undo, Escape the text area: "
      + ", ".join(f"{r} '{n}'" for r, n in focus))
check(("object:property-change:accessible-name", "label", status_line) in events,
      "typing announces the new status line")


# ---- Go To Line: its field named and focused, and its sentence told as the user types

descriptions = []


def record_description(event):
    try:
        descriptions.append((event.source.name or "", event.source.description or ""))
    except Exception:  # an object that went away meanwhile
        pass


pyatspi.Registry.registerEventListener(record_description,
                                       "object:property-change:accessible-description")
editor_has_heard(frame)

field_name = "Line, or line:column"
refusal = "Type a line number, or line:column, such as 12 or 12:5."


def field_focused():
    return any(kind.startswith("focus") and name == field_name for kind, _, name in events)


def refusals_told():
    return descriptions.count((field_name, refusal))


seen_in_dialog = {}  # what held before Escape


def go_to_line():
    try:
        subprocess.run(["xdotool", "key", "ctrl+g"], check=False, timeout=10)
        wait_until(field_focused)
        subprocess.run(["xdotool", "type", "--delay", "60", "xy"], check=False, timeout=10)
        wait_until(lambda: refusals_told() >= 1)
        # Refused, the dialog stays; the sentence, unchanged, is told once more.
        subprocess.run(["xdotool", "key", "Return"], check=False, timeout=10)
        wait_until(lambda: refusals_told() >= 2)
        seen_in_dialog["focus"] = [(r, n) for k, r, n in events if k.startswith("focus")]
        seen_in_dialog["label"] = (
            ("object:property-change:accessible-name", "label", refusal) in events)
        del events[:]
        subprocess.run(["xdotool", "key", "Escape"], check=False, timeout=10)
        wait_until(lambda: ("focus:", "text", "Untitled.txt") in events)
    finally:
        pyatspi.Registry.stop()


threading.Thread(target=go_to_line, daemon=True).start()
pyatspi.Registry.start()

focused = seen_in_dialog.get("focus", [])
check(any(n == field_name for _, n in focused), f"Ctrl+G focuses the field '{field_name}': "
      + ", ".join(f"{r} '{n}'" for r, n in focused))
check(seen_in_dialog.get("label") is True,
      "the sentence under the field is a label whose new name is told")
check(refusals_told() == 2,
      "typing a non-number tells the field's new description once, and Return tells it again: "
      + ", ".join(f"{d!r}" for _, d in descriptions))
check(("focus:", "text", "Untitled.txt") in events, "Escape returns to the text area")


# ---- the text area, as a screen reader reads and edits it


def find_text_area():
    for region in children(frame):
        for node in children(region):
            if node.getRole() == pyatspi.ROLE_TEXT:
                return node
    return None


def editor_running():
    try:
        # An answer from the editor itself, after every query before it.
        area.queryText().getText(0, -1)
    except Exception:  # the editor is gone from the bus
        return False
    return subprocess.run(["xdotool", "search", "--name", "Quillet$"],
                          capture_output=True, timeout=10).returncode == 0 and find_app()


area = find_text_area()
check(area is not None, "the text area is on the bus as a text")
if area is None:
    sys.exit(1)
check(area.name == "Untitled.txt", f"the text area is named after the document: '{area.name}'")
check(has_state(area, pyatspi.STATE_EDITABLE) and has_state(area, pyatspi.STATE_MULTI_LINE),
      "the text area is editable and multi-line")
text = area.queryText()
editable = area.queryEditableText()

# Start from an empty document, through the bus itself.
editable.deleteText(0, text.characterCount)
check(text.characterCount == 0, "DeleteText empties the text")

typed = "Hello \u00e9\u4e2d\U0001F600"
# xdotool would map a spare key to each character the keyboard lacks just before pressing it
# and put the key back right after, racing the editor's reload of the keyboard map (under load
# a character went missing): keys of their own for them first. The editor hears of the new map
# before it gets any of the keys.
subprocess.run(["xmodmap", "-e", "keycode 247 = eacute", "-e", "keycode 248 = U4E2D",
                "-e", "keycode 249 = U1F600"], check=True, timeout=10)

text_events = []


def record_text(event):
    text_events.append((event.type, event.detail1, event.detail2, event.any_data))


for kind in ("object:text-changed:insert", "object:text-changed:delete",
             "object:text-caret-moved"):
    pyatspi.Registry.registerEventListener(record_text, kind)
editor_has_heard(area)


def typed_in():
    return "".join(e[3] for e in text_events if e[0] == "object:text-changed:insert") == typed


def deleted_and_moved():
    carets = [e[1] for e in text_events if e[0] == "object:text-caret-moved"]
    return (any(e[0] == "object:text-changed:delete" for e in text_events)
            and carets[-1:] == [len(typed) - 1])


def type_text():
    try:
        subprocess.run(["xdotool", "type", "--delay", "120", typed], check=False, timeout=30)
        wait_until(typed_in)
        subprocess.run(["xdotool", "key", "BackSpace"], check=False, timeout=10)
        wait_until(deleted_and_moved)
    finally:
        pyatspi.Registry.stop()


threading.Thread(target=type_text, daemon=True).start()
pyatspi.Registry.start()

inserts = [e for e in text_events if e[0] == "object:text-changed:insert"]
deletes = [e for e in text_events if e[0] == "object:text-changed:delete"]
carets = [e[1] for e in text_events if e[0] == "object:text-caret-moved"]
check("".join(e[3] for e in inserts) == typed
      and [e[1] for e in inserts] == list(range(len(typed))),
      "typing gives one insert event per character, at its character offset: "
      + ", ".join(f"{e[1]}:{e[3]!r}" for e in inserts))
# Qt's bridge gives an insert's length in UTF-16 units: 2 for a character beyond the BMP.
print("info: insert lengths as the bridge sends them: "
      + ", ".join(f"{e[3]!r}={e[2]}" for e in inserts))
check(deletes[-1:] and deletes[-1][1] == len(typed) - 1 and deletes[-1][3] == typed[-1],
      f"Backspace gives a delete event of the emoji at offset {len(typed) - 1}: {deletes}")
check(carets[-1:] == [len(typed) - 1], f"the caret events follow in characters: {carets}")
expected = typed[:-1]
check(text.getText(0, -1) == expected, f"reading the text gives it back: {text.getText(0, -1)!r}")
check(text.characterCount == len(expected), f"the count is in characters: {text.characterCount}")
check(text.caretOffset == len(expected), f"the caret offset is in characters: {text.caretOffset}")

# The queries that used to crash, on "Hello".
editable.setTextContents("Hello")
check(text.getText(0, -1) == "Hello", "SetTextContents replaces the text")
answers = {
    "getText(5, 6)": text.getText(5, 6),
    "getText(2, 1)": text.getText(2, 1),
    "getText(0, 6)": text.getText(0, 6),
    "getText(-4, 2)": text.getText(-4, 2),
    "getCharacterExtents(5)": tuple(text.getCharacterExtents(5, pyatspi.DESKTOP_COORDS)),
    "getCharacterAtOffset(5)": text.getCharacterAtOffset(5),
    "getCharacterAtOffset(0)": text.getCharacterAtOffset(0),
    "getTextAtOffset(5, char)": tuple(text.getTextAtOffset(5, pyatspi.TEXT_BOUNDARY_CHAR)),
    "getTextAtOffset(99, line)": tuple(
        text.getTextAtOffset(99, pyatspi.TEXT_BOUNDARY_LINE_START)),
    "getRangeExtents(0, 99)": tuple(text.getRangeExtents(0, 99, pyatspi.DESKTOP_COORDS)),
    "getSelection(3)": tuple(text.getSelection(3)),
}
print("info: " + "; ".join(f"{k} = {v!r}" for k, v in answers.items()))
check(answers["getText(5, 6)"] == "" and answers["getText(2, 1)"] == "e"
      and answers["getText(0, 6)"] == "Hello" and answers["getText(-4, 2)"] == "He",
      "out-of-range and reversed ranges are clamped")
check(answers["getCharacterAtOffset(0)"] == ord("H") and answers["getCharacterAtOffset(5)"] == 0,
      "the character at the end is none")
check(answers["getTextAtOffset(5, char)"] == ("", 5, 5)
      and answers["getTextAtOffset(99, line)"] == ("Hello", 0, 5),
      "boundary queries at and past the end")
ext = answers["getCharacterExtents(5)"]
first = tuple(text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS))
second = tuple(text.getCharacterExtents(1, pyatspi.DESKTOP_COORDS))
check(ext[2] > 0 and ext[3] > 0 and first != second and second[0] > first[0]
      and ext[0] > second[0], f"each character has its own box: {first}, {second}, end {ext}")
check(text.getOffsetAtPoint(second[0] + second[2] // 2, second[1] + second[3] // 2,
                            pyatspi.DESKTOP_COORDS) == 1, "the character is found at its box")

# What a screen reader gets for characters beyond ASCII.
editable.setTextContents("\u00e9\u4e2d\U0001F600!")
print("info: getCharacterAtOffset for é, 中, 😀, !: "
      + ", ".join(hex(text.getCharacterAtOffset(i) & 0xffffffff) for i in range(4)))
check([text.getText(i, i + 1) for i in range(4)] == ["\u00e9", "\u4e2d", "\U0001F600", "!"],
      "getText reads é, 中 and the emoji one character each")
check(tuple(text.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_CHAR)) == ("\U0001F600", 2, 3),
      "the emoji is one character at offset 2")
text.setSelection(0, 1, 3)
check(tuple(text.getSelection(0)) == (1, 3) and text.getNSelections() == 1,
      "a selection set over the bus is read back in characters")
text.setCaretOffset(2)
check(text.caretOffset == 2, "the caret is set in characters")
check(bool(editor_running()), "the editor is still running after every query")


# ---- the find bar: its parts named, its result heard

editable.setTextContents("Hello, hello")
text.setCaretOffset(0)
# The focus and name changes from here on, heard by the listener registered above.
del events[:]
find_events = events


def heard(kind, role, name):
    return (kind, role, name) in find_events


NAME = "object:property-change:accessible-name"
# Each key, and what it brings when all is well.
find_keys = [
    (["ctrl+f"], lambda: heard("focus:", "text", "Find")),
    (["type", "hello"], lambda: heard(NAME, "label", "1 of 2")),
    (["Return"], lambda: heard(NAME, "label", "2 of 2")),
    (["Escape"], lambda: heard("focus:", "text", "Untitled.txt")),
]


def drive_find():
    try:
        for key, brings in find_keys:
            command = (["xdotool", "type", "--delay", "80", key[1]] if key[0] == "type"
                       else ["xdotool", "key", key[0]])
            subprocess.run(command, check=False, timeout=10)
            wait_until(brings)
    finally:
        pyatspi.Registry.stop()


threading.Thread(target=drive_find, daemon=True).start()
pyatspi.Registry.start()

print("info: find events: " + "; ".join(f"{k} {r} '{n}'" for k, r, n in find_events))
check(heard("focus:", "text", "Find"), "Ctrl+F puts the focus in the search field named 'Find'")
check(heard(NAME, "label", "1 of 2") and heard(NAME, "label", "2 of 2"),
      "the result label's new texts are announced as its new name")
focus = [(r, n) for k, r, n in find_events if k == "focus:"]
check(focus == [("text", "Find"), ("text", "Untitled.txt")],
      "Escape returns the focus straight to the text area: "
      + ", ".join(f"{r} '{n}'" for r, n in focus))
selections = [tuple(text.getSelection(i)) for i in range(text.getNSelections())]
check(selections == [(7, 12)], f"Return selected the second 'hello': {selections}")

bar = frame.getChildAtIndex(2)
parts = [describe(p) for p in children(bar)]
check(parts == ["text 'Find'", "push button 'Previous'", "push button 'Next'",
                "push button 'Close find bar'", "text 'Replace with'", "push button 'Replace'",
                "push button 'Replace All'", "check box 'Match Case'", "check box 'Whole Word'",
                "check box 'Regular Expression'", "label '2 of 2'"],
      "every part of the bar is named: " + ", ".join(parts))
check(bool(editor_running()), "the editor is still running after the find bar's checks")


# ---- a text longer than what one answer carries: its beginning, with exact ends and count

LIMIT = 100000  # the characters one answer carries at most, as the README says
long_text = "a" * (LIMIT - 1) + "\U0001F600" + "\u00e9bcd\nend"
editable.setTextContents(long_text)
whole = text.getText(0, -1)
check(text.characterCount == len(long_text),
      f"the count stays exact beyond the limit: {text.characterCount}")
check(whole == long_text[:LIMIT],
      f"getText(0, -1) gives the first {LIMIT} characters, the emoji at the limit whole: "
      f"{len(whole)} ending {whole[-2:]!r}")
check(text.getText(LIMIT - 1, -1) == long_text[LIMIT - 1:],
      "getText from further in gives the text from there")
line = tuple(text.getTextAtOffset(5, pyatspi.TEXT_BOUNDARY_LINE_START))
check(line[1:] == (0, LIMIT + 5) and line[0] == long_text[:LIMIT],
      f"the first line's ends stay exact while its text stops at the limit: {line[1:]}")


# ---- words over a line end, and the status line after a move over the bus

editable.setTextContents("one two\nthree four")
# Found by what it shows, wherever the window's rows put it.
status_label = pyatspi.findDescendant(
    frame, lambda node: node.getRole() == pyatspi.ROLE_LABEL and node.name.startswith("Ln "))


def status_reads(expected):
    status_label.clearCache()  # the name as the editor tells it now
    return status_label.name == expected


text.setCaretOffset(4)
check(wait_until(lambda: status_reads("Ln 1, Col 5    Chars 18    NOWRAP")),
      f"a caret set over the bus refreshes the status line: '{status_label.name}'")
check(tuple(text.getTextAtOffset(4, pyatspi.TEXT_BOUNDARY_WORD_START)) == ("two\n", 4, 8),
      "the word at the caret reaches over the line end to the next word")
subprocess.run(["xdotool", "key", "ctrl+Right"], check=False, timeout=10)
check(wait_until(lambda: text.caretOffset == 8),
      f"Ctrl+Right goes over the line end to the next word: {text.caretOffset}")
subprocess.run(["xdotool", "key", "ctrl+Left"], check=False, timeout=10)
check(wait_until(lambda: text.caretOffset == 4),
      f"Ctrl+Left comes back over it to the word before: {text.caretOffset}")


# ---- a file in Windows-1252, opened with the keys: the status line names its encoding last


def window_focused(title):
    """Waits for the window titled exactly `title` and gives it the keyboard focus."""
    def found():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                              capture_output=True, timeout=10).stdout.split()
    if not wait_until(found):
        return False
    subprocess.run(["xdotool", "windowactivate", "--sync", found()[0]], check=False, timeout=10)
    return True


def status_ends_with(tail):
    status_label.clearCache()
    return status_label.name.endswith(tail)


with tempfile.TemporaryDirectory() as folder:
    legacy = os.path.join(folder, "legacy.txt")
    with open(legacy, "wb") as f:
        f.write(b"caf\xe9\n")
    subprocess.run(["xdotool", "key", "ctrl+o"], check=False, timeout=10)
    # The text is unsaved: Don't Save, then the Open dialog, then Return to the question.
    steps = [("Quillet", ["key", "alt+d"]),
             ("Open", ["type", "--delay", "10", legacy]),
             ("Open", ["key", "Return"]),
             ("Quillet", ["key", "Return"])]
    for title, keys in steps:
        if not window_focused(title):
            break
        subprocess.run(["xdotool"] + keys, check=False, timeout=30)
    check(wait_until(lambda: status_ends_with("NOWRAP    Windows-1252")),
          f"the status line ends with the encoding it was read as: '{status_label.name}'")

sys.exit(1 if failures else 0)

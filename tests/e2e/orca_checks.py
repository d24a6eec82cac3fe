# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the running editor with real keys while Orca listens, and checks what Orca would have
# said: the speech lines of its debug log. Every wait is on the log, with a deadline. Prints one
# "ok:" or "FAIL:" line per check, and "info:" lines for figures and for what Orca said where
# nothing is asserted; exits non-zero when a check failed.
import argparse
import datetime
import os
import re
import subprocess
import sys
import time

WAIT_SECONDS = 10
SPEECH = re.compile(r"^(\d\d:\d\d:\d\d\.\d{6}) - SPEECH OUTPUT: '(.*?)' ?(\{.*\})?$")
STAMP = re.compile(r"^(\d\d:\d\d:\d\d\.\d{6}) - ")
# Spare keycodes for the characters that xdotool would otherwise remap on the fly, racing the
# client's reload of the keyboard map.
SPARE_KEYS = {"\u00e9": (248, "eacute"), "\u4e2d": (249, "U4E2D")}

failures = 0


def check(passed, what, said=None):
    global failures
    line = ("ok: " if passed else "FAIL: ") + what
    if not passed and said is not None:
        line += f" (Orca said: {said!r})"
    print(line, flush=True)
    if not passed:
        failures += 1


def info(what):
    print("info: " + what, flush=True)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=False)


def clock(stamp):
    """A log time stamp (local time of day) as seconds since midnight."""
    t = datetime.datetime.strptime(stamp, "%H:%M:%S.%f")
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


def now():
    t = datetime.datetime.now()
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


class OrcaLog:
    """Orca's debug log, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.lines = []
        self.offset = 0
        self.partial = ""

    def read(self):
        with open(self.path, encoding="utf-8", errors="replace") as log:
            log.seek(self.offset)
            chunk = log.read()
            self.offset = log.tell()
        text = self.partial + chunk
        *complete, self.partial = text.split("\n")
        self.lines.extend(complete)

    def mark(self):
        self.read()
        return len(self.lines)

    def speech(self, since):
        """(seconds, text) of each speech line from line `since` on."""
        self.read()
        said = []
        for line in self.lines[since:]:
            found = SPEECH.match(line)
            if found:
                said.append((clock(found.group(1)), found.group(2)))
        return said

    def wait(self, since, condition, seconds=WAIT_SECONDS):
        """Waits until `condition(speech lines since)` gives a result; returns it, or None."""
        deadline = time.monotonic() + seconds
        while True:
            result = condition(self.speech(since))
            if result or time.monotonic() >= deadline:
                return result
            time.sleep(0.05)  # the poll interval

    def wait_for_line(self, since, needle, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while True:
            self.read()
            for line in self.lines[since:]:
                if needle in line:
                    return line
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)  # the poll interval


def texts(said):
    return [text for _, text in said]


def saying(*wanted):
    """A condition: each of `wanted` (a text or a compiled pattern) said, in that order."""
    def condition(said):
        at = 0
        for want in wanted:
            while at < len(said):
                text = said[at][1]
                at += 1
                if (want.search(text) if hasattr(want, "search") else text == want):
                    break
            else:
                return None
        return said[:at]
    return condition


def say_after(log, keys, *wanted, hold=None, seconds=WAIT_SECONDS):
    """Presses `keys` (xdotool key names), holding `hold` down meanwhile as a person would,
    and waits for `wanted`; returns what was said (or None) and everything said since."""
    since = log.mark()
    if hold:
        xdotool("keydown", hold)
    xdotool("key", "--delay", "80", *keys)
    result = log.wait(since, saying(*wanted), seconds)
    if hold:
        xdotool("keyup", hold)
    return result, texts(log.speech(since))


def expect(log, what, keys, *wanted, hold=None):
    result, said = say_after(log, keys, *wanted, hold=hold)
    check(result is not None, what, said)
    return said


def map_spare_keys():
    for char, (code, name) in SPARE_KEYS.items():
        subprocess.run(["xmodmap", "-e", f"keycode {code} = {name}"], check=False)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        table = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True).stdout
        if all(re.search(rf"^keycode {code} = {name}\b", table, re.M)
               for code, name in SPARE_KEYS.values()):
            return True
        time.sleep(0.1)  # the poll interval
    return False


def window_title(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                          text=True).stdout.strip()


def wait_for_title(window, title, seconds=WAIT_SECONDS * 3):
    deadline = time.monotonic() + seconds
    while window_title(window) != title:
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)  # the poll interval
    return True


def start_and_typing(log, window):
    result = log.wait(0, saying("Untitled.txt text."))
    check(result is not None, "at start Orca says 'Untitled.txt text.'", texts(log.speech(0)))

    check(map_spare_keys(), "é and 中 are bound to spare keys")
    since = log.mark()
    xdotool("type", "--delay", "80", "one two")
    result = log.wait(since, saying("o ", "n ", "e ", "space ", "t ", "w ", "o "))
    check(result is not None, "each typed key of 'one two' is echoed", texts(log.speech(since)))
    # The title's "*" on the first change reaches Orca as the window's new name.
    renamed = log.wait_for_line(
        since, "object:property-change:accessible-name for [frame | Untitled.txt* - Quillet]")
    check(renamed is not None, "the title's new name reaches Orca on the first change")
    spoken = [t for t in texts(log.speech(since)) if "Quillet" in t]
    info(f"what Orca said of the new title: {spoken or 'nothing'}"
         + (" (Orca logged bad content for it: the name-change event carries no text)"
            if log.wait_for_line(since, "bad content sent to speak()", 0) else ""))

    expect(log, "Return is echoed", ["Return"], "return ")
    xdotool("type", "--delay", "80", "three four")
    expect(log, "é and 中 are echoed", ["Return", "eacute", "U4E2D"],
           re.compile("^e acute"), re.compile("^中"))


def lines_and_words(log):
    expect(log, "Up reads the line above", ["Up"], "three four")
    expect(log, "Up again reads the first line", ["Up"], "one two")
    expect(log, "Down reads the second line", ["Down"], "three four")
    # From the end of the first line: Ctrl+Left twice, then Ctrl+Right across the line end, as
    # gedit reads them (word moves skip line ends; Ctrl+Right goes to word ends).
    since = log.mark()
    xdotool("key", "Up", "End")
    log.wait(since, saying("one two"))
    for key, word in [("Left", "two"), ("Left", "one"), ("Right", "one"), ("Right", "two"),
                      ("Right", "three"), ("Right", "four")]:
        result, said = say_after(log, [key], word, hold="Control_L", seconds=3)
        check(result is not None, f"Ctrl+{key} reads '{word}'", said)
    expect(log, "Shift+Right says 'selected'", ["Home", "shift+Right"], "selected")


def menus(log, window, work):
    since = log.mark()
    said = expect(log, "F10 opens File at 'New'", ["F10"], "New.")
    expect(log, "Down reads 'Open…' with the ellipsis", ["Down"], "Open…")
    expect(log, "Escape reads the text area again", ["Escape"], "Untitled.txt text.")
    said = texts(log.speech(since))
    check(not any(t.endswith("Quillet frame.") for t in said),
          "opening and closing a menu does not announce the window", said)
    # A menu opened with the pointer has no current item: Orca reads the menu itself.
    since = log.mark()
    # The File button's middle: the top bar's first button, 8 px in, 70 px wide, 34 px high.
    xdotool("mousemove", "--window", window, "43", "17", "click", "1")
    result = log.wait(since, saying("File popup menu."))
    check(result is not None, "the File menu opened with the pointer is read as 'File'",
          texts(log.speech(since)))
    expect(log, "Escape closes it", ["Escape"], "Untitled.txt text.")

    expect(log, "Alt+V reads Word Wrap unchecked", ["alt+v"],
           "Word Wrap check box not checked.")
    expect(log, "choosing it returns to the text", ["Return"], "Untitled.txt text.")
    expect(log, "Alt+V reads Word Wrap checked", ["alt+v"], "Word Wrap check box checked.")
    expect(log, "choosing it again returns to the text", ["Return"], "Untitled.txt text.")

    # Orca's "read the status bar": the Orca key with Enter on the keypad, twice.
    expect(log, "Orca's status bar command reads the status line", ["KP_Enter", "KP_Enter"],
           re.compile(r"^Ln \d+, Col \d+ +Chars \d+ +NOWRAP"), hold="Insert")


def back_to_editor(log, window, frame):
    """A dialog closed from the Open dialog's completion list, or right after it, can leave Qt
    with no active window, and Orca then with no window to echo keys in: the test switches to
    another window and back, as a person would, until Orca reads `frame`."""
    since = log.mark()
    other = subprocess.Popen(["xmessage", "-title", "other window", "other"])
    deadline = time.monotonic() + WAIT_SECONDS
    found = ""
    while not found and time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^other window$"],
                               capture_output=True, text=True).stdout.split()
        found = found[0] if found else ""
        time.sleep(0.1)  # the poll interval
    if found:
        xdotool("windowactivate", "--sync", found)
    xdotool("windowactivate", "--sync", window)
    other.kill()
    check(log.wait(since, saying(frame)) is not None, "Orca hears the editor's window again",
          texts(log.speech(since)))


def choose_in_open_dialog(log, path):
    """Ctrl+O, Don't Save for the unsaved text if asked, and `path` typed into the dialog
    and chosen with Return."""
    since = log.mark()
    xdotool("key", "ctrl+o")
    # The unsaved text comes first: the same question as on closing.
    if log.wait(since, saying(re.compile("^Save changes to Untitled.txt")), 5):
        xdotool("key", "alt+d")
    check(log.wait(since, saying(re.compile("^Open")), WAIT_SECONDS) is not None,
          "Ctrl+O shows the Open dialog", texts(log.speech(since)))
    xdotool("type", "--delay", "10", path)
    xdotool("key", "Return")


def encoding_question(log, window, work):
    """Opens a Windows-1252 file: Orca reads the question how to read it, and its default."""
    path = os.path.join(work, "legacy.txt")
    with open(path, "wb") as out:
        out.write(b"Caf\xe9 cr\xe8me\n")
    since = log.mark()
    choose_in_open_dialog(log, path)
    result = log.wait(since, saying(re.compile("^Read as Windows-1252 push button")))
    check(result is not None, "Orca reads the default answer of the question how to read a "
          "file that is not UTF-8", texts(log.speech(since)))
    # Its text comes first when Orca is told of the question as a new window; after the Open
    # dialog, Qt now and then leaves no window active, and Orca hears only the focused button.
    read_whole = result is not None and any("legacy.txt is not valid UTF-8" in text
                                            for text in texts(result))
    info("Orca read the question's text first" if read_whole
         else f"Orca did not read the question's text: {texts(log.speech(since))}")
    since = log.mark()
    xdotool("key", "Return")
    check(wait_for_title(window, "legacy.txt - Quillet"), "Return reads it as Windows-1252",
          texts(log.speech(since)))
    back_to_editor(log, window, "legacy.txt - Quillet frame.")


def large_document(log, window, work, megabytes, closing):
    """Types three keys at the end of a document of `megabytes`; with `closing`, the echo is
    checked against a bound and the window closed through its question."""
    path = os.path.join(work, "large.txt")
    line = "The quick brown fox jumps over the lazy dog, again and again.\n"
    with open(path, "w", encoding="utf-8") as out:
        out.write(line * (megabytes * 1024 * 1024 // len(line) + 1))

    choose_in_open_dialog(log, path)
    opened = wait_for_title(window, "large.txt - Quillet")
    check(opened, f"the {megabytes} MB document opens")
    if not opened:
        return
    back_to_editor(log, window, "large.txt - Quillet frame.")
    since = log.mark()
    xdotool("key", "ctrl+End")
    log.wait(since, saying("blank"), WAIT_SECONDS)

    # Each key's echo, from the key's press to Orca's speech line; the second key waits on
    # whatever Orca still does with the first, as the keys typed after it would.
    figures = []
    for key, echo in [("x", "x "), ("y", "y "), ("z", "z ")]:
        since = log.mark()
        pressed = now()
        xdotool("key", key)
        result = log.wait(since, saying(echo), WAIT_SECONDS)
        if result is None:
            figures.append(None)
            continue
        figures.append(result[-1][0] - pressed)
    shown = ", ".join("none" if f is None else f"{f * 1000:.0f} ms" for f in figures)
    info(f"{megabytes} MB: key to Orca's echo: {shown}")
    no_reply = log.wait_for_line(0, "Did not receive a reply", 0) is not None
    info(f"{megabytes} MB: 'Did not receive a reply' in Orca's log: {'yes' if no_reply else 'no'}")
    if not closing:
        return  # measured only
    bound = 2.0
    check(all(f is not None and f <= bound for f in figures),
          f"each key typed at the end of {megabytes} MB is echoed within {bound:.0f} s ({shown})")

    since = log.mark()
    subprocess.run(["wmctrl", "-i", "-c", window], check=False)
    result = log.wait(since, saying("Save changes to large.txt before closing?"))
    check(result is not None, "closing reads the question about unsaved changes",
          texts(log.speech(since)))
    xdotool("key", "alt+d")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--large-mb", type=int, default=20)
    parser.add_argument("--checks", choices=["all", "echo"], default="all")
    args = parser.parse_args()

    log = OrcaLog(args.log)
    if args.checks == "all":
        start_and_typing(log, args.window)
        lines_and_words(log)
        menus(log, args.window, args.work)
        encoding_question(log, args.window, args.work)
        large_document(log, args.window, args.work, args.large_mb, closing=True)
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and os.path.exists(f"/proc/{args.pid}"):
            time.sleep(0.1)  # the poll interval
        check(not os.path.exists(f"/proc/{args.pid}") or open(f"/proc/{args.pid}/stat").read()
              .split()[2] == "Z", "Don't Save ends the editor")
    else:
        log.wait(0, saying("Untitled.txt text."))
        large_document(log, args.window, args.work, args.large_mb, closing=False)
    total = failures
    print(f"{'all Orca checks passed' if total == 0 else f'{total} Orca checks failed'}")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())

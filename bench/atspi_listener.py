# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for a screen reader during the benchmark: it listens to the text, caret and
# selection events on the accessibility bus, so that Qt's bridge really sends each of them.
# Prints "listening" once registered; on SIGTERM it says how many events it received and ends.
import signal

import pyatspi
from gi.repository import GLib

received = 0


def on_event(event):
    global received
    received += 1


def stop():
    pyatspi.Registry.stop()
    return GLib.SOURCE_REMOVE


for kind in ("object:text-changed", "object:text-caret-moved",
             "object:text-selection-changed", "focus:"):
    pyatspi.Registry.registerEventListener(on_event, kind)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
print("listening", flush=True)
pyatspi.Registry.start()
print(f"the listener received {received} events", flush=True)

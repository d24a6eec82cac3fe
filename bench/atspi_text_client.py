#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Times what a screen reader asks after every key it hears typed: getText(0, -1) of the text
# area, over the accessibility bus, from a client of its own as Orca is one. The benchmark
# starts it with its own process id and keeps answering meanwhile; it prints one line of
# figures (or of what went wrong).
# Usage: atspi_text_client.py PID [CALLS]
import statistics
import sys
import time

import pyatspi

pid = int(sys.argv[1])
calls = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find_text_area(node, depth=0):
    """The multi-line editable text under `node`: the text area."""
    if node is None or depth > 12:
        return None
    if node.getRole() == pyatspi.ROLE_TEXT and node.getState().contains(pyatspi.STATE_MULTI_LINE):
        return node
    for i in range(node.childCount):
        found = find_text_area(node.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


area = find_text_area(find_app())
if area is None:
    print("no text area found on the bus")
    sys.exit(1)
text = area.queryText()
count = text.characterCount
times = []
got = ""
for _ in range(calls):
    start = time.perf_counter()
    got = text.getText(0, -1)
    times.append((time.perf_counter() - start) * 1000)
print(f"median {statistics.median(times):9.2f} ms  min {min(times):9.2f} ms  "
      f"max {max(times):9.2f} ms  (n={calls}); {len(got)} of {count} characters")

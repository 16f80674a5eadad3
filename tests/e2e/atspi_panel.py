#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# What a screen reader finds in the application with process id PID, through AT-SPI (the
# accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS):
#   atspi_panel.py PID COUNT
# presses Tab COUNT times (xdotool) and prints one JSON object: "order", the role and name of what
# has the focus after each press, as the focus events announce it, and "controls", the push
# buttons, toggles and combo boxes of the window that has the focus. A popup (the panel) is not
# among the application's children in AT-SPI; a screen reader finds it through the focus, as here.
import json
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

ROLES = {Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.COMBO_BOX, Atspi.Role.CHECK_BOX}


def describe(node):
    return {"role": node.get_role_name(), "name": node.get_name()}


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for index in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(index), depth + 1)


def window_of(node):
    while True:
        parent = node.get_parent()
        if parent is None or parent.get_role() == Atspi.Role.APPLICATION:
            return node
        node = parent


def main():
    pid = int(sys.argv[1])
    focused = []

    def on_focus(event):
        if event.detail1 == 1 and event.source.get_process_id() == pid:
            focused.append(event.source)

    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    context = GLib.MainContext.default()

    def pump(seconds, until=lambda: False):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not until():
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    pump(0.5)
    order = []
    for _ in range(int(sys.argv[2])):
        focused.clear()
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        # The focus event, however long a busy machine takes; then a moment for any that follow.
        pump(10, lambda: bool(focused))
        pump(0.2)
        order.append(describe(focused[-1]) if focused else None)
    controls = []
    if focused:
        controls = [describe(n) for n in walk(window_of(focused[-1])) if n.get_role() in ROLES]
    print(json.dumps({"order": order, "controls": controls}))


main()

#!/usr/bin/python3
# Prints the text that the program's window exposes to assistive technology (AT-SPI), one
# item per line: what a screen reader would read on the page shown. Needs the accessibility
# bus, i.e. a D-Bus session and the program started without NO_AT_BRIDGE.
#   page_text.py [application name, default zevo-veda]
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    if node is None or depth > 80:
        return
    name = node.get_name()
    if name:
        out.append(name)
    if "Text" in node.get_interfaces():
        text = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
        if text and text != name:
            out.append(text)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else "zevo-veda"
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == wanted:
            try:
                walk(app, 0, out)
            except gi.repository.GLib.Error as err:  # the page changed under us: read again later
                print(f"(unreadable: {err.message})", file=sys.stderr)
                return 1
    print("\n".join(out))
    return 0


sys.exit(main())

#!/usr/bin/python3
# A native Wayland text field (GTK 4): writes its whole text to FILE on every
# change, and "ready" to FILE.ready once shown.
#   text-field-gtk4.py APP_ID FILE
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

app_id, path = sys.argv[1], sys.argv[2]
GLib.set_prgname(app_id)
loop = GLib.MainLoop()
window = Gtk.Window(title=app_id)
entry = Gtk.Entry()
window.set_child(entry)


def changed(widget):
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(widget.get_text())
    os.replace(path + ".new", path)


def ready():
    open(path + ".ready", "w").close()
    return False


entry.connect("changed", changed)
window.connect("close-request", lambda *_: loop.quit())
window.present()
GLib.timeout_add(200, ready)
loop.run()

#!/usr/bin/python3
# A native Wayland text field (GTK 3, or GTK 4 with "gtk4"): writes its whole
# text to FILE on every change, and "ready" to FILE.ready once shown.
#   text-field.py APP_ID FILE [gtk4]
import os
import sys

import gi

gtk4 = len(sys.argv) > 3 and sys.argv[3] == "gtk4"
gi.require_version("Gtk", "4.0" if gtk4 else "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

app_id, path = sys.argv[1], sys.argv[2]
GLib.set_prgname(app_id)
loop = GLib.MainLoop()
window = Gtk.Window(title=app_id)
entry = Gtk.Entry()


def changed(widget):
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(widget.get_text())
    os.replace(path + ".new", path)


def ready():
    open(path + ".ready", "w").close()
    return False


entry.connect("changed", changed)
if gtk4:
    window.set_child(entry)
    window.connect("close-request", lambda *_: loop.quit())
    window.present()
else:
    window.add(entry)
    window.connect("destroy", lambda *_: loop.quit())
    window.show_all()
GLib.timeout_add(200, ready)
loop.run()

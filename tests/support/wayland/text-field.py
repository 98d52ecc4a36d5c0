#!/usr/bin/python3
# A native Wayland text field (GTK 3): writes its whole text to FILE on every
# change, and "ready" to FILE.ready once shown.
#   text-field.py APP_ID FILE
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

app_id, path = sys.argv[1], sys.argv[2]
GLib.set_prgname(app_id)
window = Gtk.Window(title=app_id)
entry = Gtk.Entry()
window.add(entry)


def changed(widget):
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(widget.get_text())
    import os
    os.replace(path + ".new", path)


entry.connect("changed", changed)
window.connect("destroy", Gtk.main_quit)
window.show_all()


def ready():
    open(path + ".ready", "w").close()
    return False


GLib.timeout_add(200, ready)
Gtk.main()

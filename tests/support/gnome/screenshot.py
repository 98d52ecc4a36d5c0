#!/usr/bin/python3
# A screenshot of a GNOME session: gnome-shell allows its Screenshot call
# only to the screenshot tool's bus name, which this takes first.
#   screenshot.py FILE
import sys

import dbus

bus = dbus.SessionBus()
bus.request_name("org.gnome.Screenshot", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
shell = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                       "org.gnome.Shell.Screenshot")
ok, _ = shell.Screenshot(False, False, sys.argv[1])
sys.exit(0 if ok else 1)

#!/usr/bin/python3
# The user's keyboard on a GNOME session: a remote-desktop session of mutter's
# own (org.gnome.Mutter.RemoteDesktop), which types into the focused window
# as a keyboard would. Reads one command a line from stdin and answers "ok"
# or "error ..." for each:
#   press KEYSYM | release KEYSYM | tap KEYSYM...
# KEYSYM is an X keysym name (Tab, space, Return, Control_L, v) or a number.
import sys

import dbus
import gi

gi.require_version("Gdk", "3.0")

BUS = "org.gnome.Mutter.RemoteDesktop"
SESSION = BUS + ".Session"


def keysym(name):
    if name.isdigit():
        return int(name)
    from gi.repository import Gdk  # noqa: E402
    value = Gdk.keyval_from_name(name)
    if value == 0xFFFFFF or value == 0:
        raise ValueError("unknown keysym " + name)
    return value


def main():
    bus = dbus.SessionBus()
    desktop = dbus.Interface(bus.get_object(BUS, "/org/gnome/Mutter/RemoteDesktop"), BUS)
    path = desktop.CreateSession()
    session = dbus.Interface(bus.get_object(BUS, path), SESSION)
    session.Start()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "press":
                session.NotifyKeyboardKeysym(dbus.UInt32(keysym(words[1])), True)
            elif words[0] == "release":
                session.NotifyKeyboardKeysym(dbus.UInt32(keysym(words[1])), False)
            elif words[0] == "tap":
                for name in words[1:]:
                    session.NotifyKeyboardKeysym(dbus.UInt32(keysym(name)), True)
                    session.NotifyKeyboardKeysym(dbus.UInt32(keysym(name)), False)
            else:
                raise ValueError("unknown command " + words[0])
            print("ok", flush=True)
        except Exception as error:  # noqa: BLE001 - reported to the test
            print("error", error, flush=True)
    session.Stop()


main()

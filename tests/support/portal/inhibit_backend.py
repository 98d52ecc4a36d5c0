#!/usr/bin/python3
# The desktop's Inhibit backend for the test session, after
# org.freedesktop.impl.portal.Inhibit.xml and org.freedesktop.impl.portal.Request.xml:
#   inhibit_backend.py LOG
# Each call the portal frontend hands on is appended to LOG as one line:
#   Inhibit <handle> flags=<u> reason=<reason>
#   Close <handle>
# An inhibition lasts from Inhibit until Close on its handle, as a desktop's
# power daemon would hold it.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.tarnotest_inhibit"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
INHIBIT = "org.freedesktop.impl.portal.Inhibit"
REQUEST = "org.freedesktop.impl.portal.Request"

log_path = sys.argv[1]


def record(line):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


class Request(dbus.service.Object):
    def __init__(self, bus, handle):
        super().__init__(bus, handle)
        self.handle = handle

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        record(f"Close {self.handle}")
        self.remove_from_connection()


class Inhibit(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus

    @dbus.service.method(INHIBIT, in_signature="ossua{sv}", out_signature="")
    def Inhibit(self, handle, app_id, window, flags, options):
        reason = str(options.get("reason", ""))
        Request(self.bus, handle)
        record(f"Inhibit {handle} flags={int(flags)} reason={reason}")

    # Monitoring the session state is not offered: 2 ends the request.
    @dbus.service.method(INHIBIT, in_signature="ooss", out_signature="u")
    def CreateMonitor(self, handle, session_handle, app_id, window):
        return dbus.UInt32(2)

    @dbus.service.method(INHIBIT, in_signature="o", out_signature="")
    def QueryEndResponse(self, session_handle):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
backend = Inhibit(bus)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
GLib.MainLoop().run()

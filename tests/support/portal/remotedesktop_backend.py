#!/usr/bin/python3
# The desktop's RemoteDesktop backend for the test session, after
# org.freedesktop.impl.portal.RemoteDesktop.xml, org.freedesktop.impl.portal.Session.xml
# (the Request objects are not exported: every call answers at once):
#   remotedesktop_backend.py LOG
# Every call the portal frontend hands on is appended to LOG as one line that
# starts with the process id of the client the session belongs to:
#   <pid> CreateSession <session>
#   <pid> SelectDevices <session> types=<u> persist_mode=<u|-> restore_token=<s|->
#   <pid> Start <session> response=<u> devices=<u>
#   <pid> Keycode <session> keycode=<i> state=<u>
#   <pid> Keysym <session> keysym=<i> state=<u>
#   <pid> Close <session>
# Consent is given unless the client's process id is a line of LOG's
# sibling file "remotedesktop.decline": then Start answers 1 (cancelled), as
# a user who declines the desktop's dialog.
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
from portal_session import ImplSession

BUS_NAME = "org.freedesktop.impl.portal.desktop.tarnotest_remotedesktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.impl.portal.RemoteDesktop"
PROPERTIES = "org.freedesktop.DBus.Properties"
KEYBOARD = 1
POINTER = 2

log_path = sys.argv[1]
decline_path = os.path.join(os.path.dirname(log_path), "remotedesktop.decline")


def record(line):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def declined(pid):
    try:
        with open(decline_path, encoding="utf-8") as listed:
            return str(pid) in (line.strip() for line in listed)
    except FileNotFoundError:
        return False


class Session(ImplSession):
    def __init__(self, bus, handle, pid):
        super().__init__(bus, handle)
        self.handle = handle
        self.pid = pid
        self.types = 0
        self.started = False

    def closing(self):
        record(f"{self.pid} Close {self.handle}")
        sessions.pop(self.handle, None)


sessions = {}


def client_pid(bus, session_handle):
    # .../session/<sender with ':' dropped and '.' as '_'>/<token>
    sender = ":" + str(session_handle).split("/")[-2].replace("_", ".")
    try:
        driver = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        return int(driver.GetConnectionUnixProcessID(sender, dbus_interface="org.freedesktop.DBus"))
    except dbus.exceptions.DBusException:
        return 0


def started_session(session_handle):
    session = sessions.get(str(session_handle))
    return session if session is not None and session.started else None


class RemoteDesktop(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        pid = client_pid(self.bus, session_handle)
        sessions[str(session_handle)] = Session(self.bus, session_handle, pid)
        record(f"{pid} CreateSession {session_handle}")
        return dbus.UInt32(0), {"session_id": str(session_handle).split("/")[-1]}

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        session = sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), {}
        session.types = int(options.get("types", KEYBOARD | POINTER))
        persist = options.get("persist_mode")
        token = options.get("restore_token")
        record(
            f"{session.pid} SelectDevices {session_handle} types={session.types}"
            f" persist_mode={'-' if persist is None else int(persist)}"
            f" restore_token={'-' if token is None else str(token)}"
        )
        return dbus.UInt32(0), {}

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        session = sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), {}
        response = 1 if declined(session.pid) else 0
        devices = 0 if response else session.types
        session.started = response == 0
        record(f"{session.pid} Start {session_handle} response={response} devices={devices}")
        if response:
            return dbus.UInt32(response), {}
        return dbus.UInt32(0), {"devices": dbus.UInt32(devices)}

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        session = started_session(session_handle)
        if session is not None:
            record(f"{session.pid} Keycode {session_handle} keycode={int(keycode)} state={int(state)}")

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        session = started_session(session_handle)
        if session is not None:
            record(f"{session.pid} Keysym {session_handle} keysym={int(keysym)} state={int(state)}")

    # The pointer and touch events are part of the interface; this desktop
    # offers no pointer, so they are taken and dropped.
    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}dd", out_signature="")
    def NotifyPointerMotion(self, session_handle, options, dx, dy):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}udd", out_signature="")
    def NotifyPointerMotionAbsolute(self, session_handle, options, stream, x, y):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="")
    def NotifyPointerButton(self, session_handle, options, button, state):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}dd", out_signature="")
    def NotifyPointerAxis(self, session_handle, options, dx, dy):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}ui", out_signature="")
    def NotifyPointerAxisDiscrete(self, session_handle, options, axis, steps):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}uudd", out_signature="")
    def NotifyTouchDown(self, session_handle, options, stream, slot, x, y):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}uudd", out_signature="")
    def NotifyTouchMotion(self, session_handle, options, stream, slot, x, y):
        pass

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}u", out_signature="")
    def NotifyTouchUp(self, session_handle, options, slot):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.GetAll(interface)
        if name not in values:
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != REMOTE_DESKTOP:
            return {}
        return {"AvailableDeviceTypes": dbus.UInt32(KEYBOARD), "version": dbus.UInt32(1)}


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
backend = RemoteDesktop(bus)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
GLib.MainLoop().run()

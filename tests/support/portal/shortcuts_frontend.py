#!/usr/bin/python3
# A stand-in for the portal frontend's org.freedesktop.portal.GlobalShortcuts
# (after org.freedesktop.portal.GlobalShortcuts.xml, Request.xml and
# Session.xml) whose Response goes out before the method's reply, as a busy
# frontend may send them: a client must be listening on the request path it
# computed before it calls, and must not let the late reply undo what the
# Response already settled. On the bus it is started on:
#   shortcuts_frontend.py LOG
# Each call is appended to LOG ("CreateSession <session>", "BindShortcuts
# <session> <id>=<preferred trigger>").
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from frontend_parts import OBJECT_PATH, recorder, respond_now, sender_part, session_path

BUS_NAME = "org.freedesktop.portal.Desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
ERROR = "org.freedesktop.portal.Error.InvalidArgument"

record = recorder(sys.argv[1])
sessions = {}


class Session(dbus.service.Object):
    def __init__(self, bus, path, owner):
        super().__init__(bus, path)
        self.owner = owner

    @dbus.service.method(SESSION, in_signature="", out_signature="", sender_keyword="sender")
    def Close(self, sender=None):
        if sender == self.owner:
            sessions.pop(self.__dbus_object_path__, None)
            self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


def answer_first(bus, sender, options, results):
    token = str(options.get("handle_token", ""))
    if not token:
        raise dbus.exceptions.DBusException("handle_token missing", name=ERROR)
    path = f"{OBJECT_PATH}/request/{sender_part(sender)}/{token}"
    return respond_now(bus, path, 0, dbus.Dictionary(results, signature="sv"))


class GlobalShortcuts(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        path = session_path(sender, options)
        sessions[path] = Session(self.bus, path, sender)
        record(f"CreateSession {path}")
        return answer_first(self.bus, sender, options, {"session_handle": dbus.ObjectPath(path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        session = sessions.get(str(session_handle))
        if session is None or session.owner != sender:
            raise dbus.exceptions.DBusException("no such session", name=ERROR)
        listed = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            record(f"BindShortcuts {session_handle} {shortcut_id}={trigger}")
            listed.append(dbus.Struct((shortcut_id, dbus.Dictionary(
                {"description": properties.get("description", ""), "trigger_description": dbus.String(trigger)},
                signature="sv")), signature="sa{sv}"))
        return answer_first(self.bus, sender, options,
                            {"shortcuts": dbus.Array(listed, signature="(sa{sv})")})

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != SHORTCUTS:
            return {}
        return {"version": dbus.UInt32(1)}


DBusGMainLoop(set_as_default=True)
session_bus = dbus.SessionBus()
frontend = GlobalShortcuts(session_bus)
name = dbus.service.BusName(BUS_NAME, session_bus)
GLib.MainLoop().run()

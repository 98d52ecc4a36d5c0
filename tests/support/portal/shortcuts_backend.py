#!/usr/bin/python3
# The desktop's GlobalShortcuts backend for the test session, after
# org.freedesktop.impl.portal.GlobalShortcuts.xml, org.freedesktop.impl.portal.Session.xml
# and org.freedesktop.impl.portal.Request.xml:
#   shortcuts_backend.py LOG
# Each call the portal frontend hands on is appended to LOG as one line:
#   CreateSession <session> app=<app id> shortcuts=<id>:<preferred trigger or ->,... (or -)
#   BindShortcuts <session> id=<id> description=<text> preferred_trigger=<trigger or ->
#   Close <session>
# A call the frontend's documents do not allow is refused with InvalidArgs
# (and logged as "Refused <method>: <why>"), as a desktop would.
#
# Tests steer the desktop through org.tarnotest.Shortcuts on /org/tarnotest/shortcuts.
# Tests run side by side on one backend, so each picks a shortcut of its own
# and names it by its preferred trigger:
#   Activate(s preferred) -> u, Deactivate(s preferred) -> u: the key went down
#     or up; the signal goes to every open session that bound a shortcut with
#     that preferred trigger, and the answer is how many that were.
#   SetAnswer(s preferred, u response, s trigger): how the user answers binds
#     of that preferred trigger: 0 accepts with the trigger (empty: the
#     preferred one in the desktop's own words, "ALT+v" as "Alt+V"; the
#     answer for every trigger not set), 1 declines, 2 ends the request.
import re
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
from portal_session import ImplSession

BUS_NAME = "org.freedesktop.impl.portal.desktop.tarnotest_shortcuts"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.impl.portal.Request"
PROPERTIES = "org.freedesktop.DBus.Properties"
CONTROL = "org.tarnotest.Shortcuts"
CONTROL_PATH = "/org/tarnotest/shortcuts"
INVALID = "org.freedesktop.DBus.Error.InvalidArgs"

# The modifiers of desktop shortcut triggers; the key is a keysym name.
MODIFIERS = {"CTRL", "ALT", "SHIFT", "NUM", "LOGO"}
KEYSYM = re.compile(r"^[A-Za-z0-9_]+$")

log_path = sys.argv[1]


def record(line):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def refuse(method, why):
    record(f"Refused {method}: {why}")
    raise dbus.exceptions.DBusException(why, name=INVALID)


def trigger_problem(trigger):
    parts = trigger.split("+")
    if any(not part for part in parts):
        return "empty part"
    *modifiers, key = parts
    for modifier in modifiers:
        if modifier not in MODIFIERS:
            return f"unknown modifier {modifier}"
    if len(set(modifiers)) != len(modifiers):
        return "repeated modifier"
    if key in MODIFIERS or not KEYSYM.match(key):
        return f"not a key: {key}"
    return None


def described(trigger):
    *modifiers, key = trigger.split("+")
    words = [m.capitalize() if m != "LOGO" else "Super" for m in modifiers]
    return "+".join(words + [key.upper() if len(key) == 1 else key.capitalize()])


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Session(ImplSession):
    def __init__(self, backend, path, app_id):
        super().__init__(backend.bus, path)
        self.backend = backend
        self.path = path
        self.app_id = app_id
        self.bound = None  # {id: (preferred trigger, trigger description)} once bound

    def closing(self):
        record(f"Close {self.path}")
        self.backend.sessions.pop(self.path, None)


class Shortcuts(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus
        self.sessions = {}
        self.answers = {}

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        if not str(session_handle).startswith(OBJECT_PATH + "/session/"):
            refuse("CreateSession", f"not a session handle: {session_handle}")
        if not str(handle).startswith(OBJECT_PATH + "/request/"):
            refuse("CreateSession", f"not a request handle: {handle}")
        if str(session_handle) in self.sessions:
            refuse("CreateSession", f"session exists: {session_handle}")
        for key in ("handle_token", "session_handle_token"):
            if key in options and not isinstance(options[key], dbus.String):
                refuse("CreateSession", f"{key} is not a string")
        named = options.get("shortcuts", [])
        Request(self.bus, handle).remove_from_connection()
        self.sessions[str(session_handle)] = Session(self, str(session_handle), str(app_id))
        listed = ",".join(f"{i}:{p.get('preferred_trigger', '-')}" for i, p in named) or "-"
        record(f"CreateSession {session_handle} app={app_id} shortcuts={listed}")
        return dbus.UInt32(0), dbus.Dictionary({"session_id": dbus.String(session_handle)}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        session = self.sessions.get(str(session_handle))
        if session is None:
            refuse("BindShortcuts", f"no such session: {session_handle}")
        if session.bound is not None:
            refuse("BindShortcuts", "a session binds its shortcuts once")
        if not shortcuts:
            refuse("BindShortcuts", "no shortcuts")
        seen = set()
        for shortcut_id, properties in shortcuts:
            if not shortcut_id or shortcut_id in seen:
                refuse("BindShortcuts", f"empty or repeated id: {shortcut_id!r}")
            seen.add(shortcut_id)
            if not isinstance(properties.get("description"), dbus.String):
                refuse("BindShortcuts", f"{shortcut_id}: no description")
            trigger = properties.get("preferred_trigger")
            if trigger is not None:
                if not isinstance(trigger, dbus.String):
                    refuse("BindShortcuts", f"{shortcut_id}: preferred_trigger is not a string")
                problem = trigger_problem(str(trigger))
                if problem:
                    refuse("BindShortcuts", f"{shortcut_id}: preferred_trigger {trigger}: {problem}")
        for shortcut_id, properties in shortcuts:
            trigger = properties.get("preferred_trigger")
            record(f"BindShortcuts {session_handle} id={shortcut_id} description={properties['description']} "
                   f"preferred_trigger={trigger if trigger is not None else '-'}")
        preferred = [str(p.get("preferred_trigger", "")) for _, p in shortcuts]
        response = max(self.answers.get(p, (0, ""))[0] for p in preferred)
        if response != 0:
            return dbus.UInt32(response), dbus.Dictionary({}, signature="sv")
        session.bound = {}
        listed = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            words = self.answers.get(trigger, (0, ""))[1] or (described(trigger) if trigger else "")
            session.bound[str(shortcut_id)] = (trigger, words)
            listed.append(dbus.Struct((shortcut_id, dbus.Dictionary(
                {"description": properties["description"], "trigger_description": dbus.String(words)},
                signature="sv")), signature="sa{sv}"))
        return dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": dbus.Array(listed, signature="(sa{sv})")}, signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle))
        if session is None:
            refuse("ListShortcuts", f"no such session: {session_handle}")
        listed = [dbus.Struct((i, dbus.Dictionary({"trigger_description": dbus.String(t)}, signature="sv")),
                              signature="sa{sv}") for i, (_, t) in (session.bound or {}).items()]
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": dbus.Array(listed, signature="(sa{sv})")},
                                               signature="sv")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException(name, name=INVALID)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary({"version": dbus.UInt32(1)} if interface == SHORTCUTS else {}, signature="sv")

    def fire(self, signal, preferred):
        stamp = dbus.UInt64(int(time.time() * 1_000_000))
        fired = 0
        for session in list(self.sessions.values()):
            for shortcut_id, (trigger, _) in (session.bound or {}).items():
                if trigger == preferred:
                    signal(dbus.ObjectPath(session.path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
                    fired += 1
        return dbus.UInt32(fired)


class Control(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, CONTROL_PATH)
        self.backend = backend

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Activate(self, preferred):
        return self.backend.fire(self.backend.Activated, str(preferred))

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Deactivate(self, preferred):
        return self.backend.fire(self.backend.Deactivated, str(preferred))

    @dbus.service.method(CONTROL, in_signature="sus", out_signature="")
    def SetAnswer(self, preferred, response, trigger):
        if int(response) not in (0, 1, 2):
            raise dbus.exceptions.DBusException(f"no such response: {response}", name=INVALID)
        self.backend.answers[str(preferred)] = (int(response), str(trigger))


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
backend = Shortcuts(bus)
control = Control(bus, backend)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
GLib.MainLoop().run()

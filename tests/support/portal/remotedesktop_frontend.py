#!/usr/bin/python3
# A stand-in for the portal frontend's org.freedesktop.portal.RemoteDesktop
# at version 2 of the interface (which keeps the consent: persist_mode and
# restore_token), after org.freedesktop.portal.RemoteDesktop.xml,
# org.freedesktop.portal.Request.xml and org.freedesktop.portal.Session.xml,
# for the version Debian's frontend does not have yet. On the bus it is
# started on (DBUS_SESSION_BUS_ADDRESS):
#   remotedesktop_frontend.py LOG
# Each call is appended to LOG:
#   CreateSession <session>
#   SelectDevices <session> types=<u> persist_mode=<u|-> restore_token=<s|->
#   Start <session> response=<u> restore_token=<s|->
#   Keycode <session> keycode=<i> state=<u>
#   Close <session>
# org.tarno.test.RemoteDesktop: Decline() makes the next Start answer 1;
# CloseSessions() closes every session from the desktop's side (Closed).
# DeclineBeforeReplying() declines the next Start and closes its session,
# both before the method's reply.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from frontend_parts import OBJECT_PATH, Request, recorder, respond_now, sender_part, session_path

BUS_NAME = "org.freedesktop.portal.Desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "org.tarno.test.RemoteDesktop"
PROPERTIES = "org.freedesktop.DBus.Properties"
KEYBOARD = 1
ERROR = "org.freedesktop.portal.Error.InvalidArgument"

record = recorder(sys.argv[1])
sessions = {}
tokens = 0
decline_next = False


class Session(dbus.service.Object):
    def __init__(self, bus, path, owner):
        super().__init__(bus, path)
        self.path = path
        self.owner = owner
        self.types = 0
        self.started = False
        self.devices_selected = False

    @dbus.service.method(SESSION, in_signature="", out_signature="", sender_keyword="sender")
    def Close(self, sender=None):
        if sender != self.owner:
            raise dbus.exceptions.DBusException("not the session's owner", name="org.freedesktop.portal.Error.NotAllowed")
        record(f"Close {self.path}")
        self.end()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass

    def end(self):
        sessions.pop(self.path, None)
        self.remove_from_connection()


def request_path(sender, options):
    token = str(options.get("handle_token", ""))
    if not token:
        global tokens
        tokens += 1
        token = f"t{tokens}"
    return f"{OBJECT_PATH}/request/{sender_part(sender)}/{token}"


def answer(bus, path, response, results):
    request = Request(bus, path)

    def respond():
        request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return False

    # The answer comes after the method's reply, as from a real dialog.
    GLib.timeout_add(20, respond)
    return dbus.ObjectPath(path)


def owned_session(session_handle, sender):
    session = sessions.get(str(session_handle))
    if session is None or session.owner != sender:
        raise dbus.exceptions.DBusException("no such session", name=ERROR)
    return session


class RemoteDesktop(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus
        self.granted = 0

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        path = session_path(sender, options)
        sessions[path] = Session(self.bus, path, sender)
        record(f"CreateSession {path}")
        return answer(self.bus, request_path(sender, options), 0, {"session_handle": path})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        session = owned_session(session_handle, sender)
        if session.started or session.devices_selected:
            raise dbus.exceptions.DBusException("devices already selected", name=ERROR)
        for key, kind in (("types", dbus.UInt32), ("persist_mode", dbus.UInt32), ("restore_token", dbus.String)):
            if key in options and not isinstance(options[key], kind):
                raise dbus.exceptions.DBusException(f"{key} has the wrong type", name=ERROR)
        persist = options.get("persist_mode")
        if persist is not None and int(persist) > 2:
            raise dbus.exceptions.DBusException("persist_mode out of range", name=ERROR)
        session.types = int(options.get("types", KEYBOARD))
        session.persist = int(persist) if persist is not None else 0
        session.devices_selected = True
        token = options.get("restore_token")
        record(
            f"SelectDevices {session_handle} types={session.types}"
            f" persist_mode={'-' if persist is None else int(persist)}"
            f" restore_token={'-' if token is None else str(token)}"
        )
        return answer(self.bus, request_path(sender, options), 0, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        global decline_next
        session = owned_session(session_handle, sender)
        if not session.devices_selected or session.started:
            raise dbus.exceptions.DBusException("not ready to start", name=ERROR)
        path = request_path(sender, options)
        if decline_next:
            early = decline_next == "early"
            decline_next = False
            record(f"Start {session_handle} response=1 restore_token=-")
            if not early:
                return answer(self.bus, path, 1, {})
            # As a busy frontend may: the Response and the session's end go
            # out before the method's reply.
            reply = respond_now(self.bus, path, 1, dbus.Dictionary({}, signature="sv"))
            record(f"Closed {session.path}")
            session.Closed({})
            session.end()
            return reply
        session.started = True
        results = {"devices": dbus.UInt32(session.types & KEYBOARD)}
        token = "-"
        if session.persist == 2:
            self.granted += 1
            token = f"consent-{self.granted}"
            results["restore_token"] = token
        record(f"Start {session_handle} response=0 restore_token={token}")
        return answer(self.bus, path, 0, results)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state, sender=None):
        session = owned_session(session_handle, sender)
        if not session.started or not session.types & KEYBOARD:
            raise dbus.exceptions.DBusException("the keyboard was not granted", name=ERROR)
        record(f"Keycode {session_handle} keycode={int(keycode)} state={int(state)}")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != REMOTE_DESKTOP:
            return {}
        return {"AvailableDeviceTypes": dbus.UInt32(KEYBOARD), "version": dbus.UInt32(2)}

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Decline(self):
        global decline_next
        decline_next = True

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def DeclineBeforeReplying(self):
        global decline_next
        decline_next = "early"

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def CloseSessions(self):
        for session in list(sessions.values()):
            record(f"Closed {session.path}")
            session.Closed({})
            session.end()


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
frontend = RemoteDesktop(bus)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
GLib.MainLoop().run()

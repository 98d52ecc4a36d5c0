#!/usr/bin/python3
# A stand-in portal frontend with one method per way a frontend answers a
# request (after org.freedesktop.portal.Request.xml), on
# /org/freedesktop/portal/desktop, interface org.tarno.test.Requests; each
# takes the options a{sv} and replies with the request's handle:
#   AnswerFirst  Response 0 {"order": "first"} before the reply
#   OwnHandle    ignores handle_token: a handle of its own, Response 0
#                {"order": "own"} 20 ms after the reply
#   AnswerTwice  Response 0 {"order": "once"}, then Response 1, after the reply
#   Hold         Response 0 {"order": "held"} after the reply; the request
#                stays until it is closed (as the frontend's Inhibit does)
#   Silent       replies and never answers
#   SlowSilent   the same, with the reply 200 ms late
#   Refuse       an error reply
# On the bus it is started on:
#   request_frontend.py LOG
# LOG gets "Close <handle>" for each request closed by its caller.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from frontend_parts import OBJECT_PATH, Request, recorder, respond_now, sender_part

BUS_NAME = "org.freedesktop.portal.Desktop"
REQUESTS = "org.tarno.test.Requests"

record = recorder(sys.argv[1])
own_handles = 0


class LoggedRequest(Request):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        record(f"Close {self.path}")
        self.remove_from_connection()


def token_path(sender, options):
    return f"{OBJECT_PATH}/request/{sender_part(sender)}/{options['handle_token']}"


def results(order):
    return dbus.Dictionary({"order": dbus.String(order)}, signature="sv")


def later(request, *answers, keep=False):
    def respond():
        for response, order in answers:
            request.Response(dbus.UInt32(response), results(order))
        if not keep:
            request.remove_from_connection()
        return False

    GLib.timeout_add(20, respond)


class Requests(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def AnswerFirst(self, options, sender=None):
        return respond_now(self.bus, token_path(sender, options), 0, results("first"))

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def OwnHandle(self, options, sender=None):
        global own_handles
        own_handles += 1
        path = f"{OBJECT_PATH}/request/{sender_part(sender)}/own{own_handles}"
        later(Request(self.bus, path), (0, "own"))
        return dbus.ObjectPath(path)

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def AnswerTwice(self, options, sender=None):
        path = token_path(sender, options)
        later(Request(self.bus, path), (0, "once"), (1, "twice"))
        return dbus.ObjectPath(path)

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def Hold(self, options, sender=None):
        path = token_path(sender, options)
        later(LoggedRequest(self.bus, path), (0, "held"), keep=True)
        return dbus.ObjectPath(path)

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def Silent(self, options, sender=None):
        path = token_path(sender, options)
        LoggedRequest(self.bus, path)
        return dbus.ObjectPath(path)

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def SlowSilent(self, options, sender=None, reply=None, error=None):
        path = token_path(sender, options)

        def answer():
            LoggedRequest(self.bus, path)
            reply(dbus.ObjectPath(path))
            return False

        GLib.timeout_add(200, answer)

    @dbus.service.method(REQUESTS, in_signature="a{sv}", out_signature="o")
    def Refuse(self, options):
        raise dbus.exceptions.DBusException("not offered", name="org.freedesktop.portal.Error.NotAllowed")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
frontend = Requests(bus)
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
GLib.MainLoop().run()

# What the stand-in portal frontends share, after
# org.freedesktop.portal.Request.xml: the call log, the sender's part of a
# request or session path, a session's path from its token, and the Request
# object a Response comes from.
import dbus
import dbus.exceptions
import dbus.service

REQUEST = "org.freedesktop.portal.Request"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
INVALID_ARGUMENT = "org.freedesktop.portal.Error.InvalidArgument"


def recorder(log_path):
    """A function that appends one line to the stand-in's call log."""

    def record(line):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    return record


def sender_part(sender):
    return sender[1:].replace(".", "_")


def session_path(sender, options):
    """The path CreateSession's session_handle_token gives; InvalidArgument
    without one."""
    token = str(options.get("session_handle_token", ""))
    if not token:
        raise dbus.exceptions.DBusException("session_handle_token missing", name=INVALID_ARGUMENT)
    return f"{OBJECT_PATH}/session/{sender_part(sender)}/{token}"


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


def respond_now(bus, path, response, results):
    """The request's Response, emitted before the method's reply leaves (as a
    busy frontend may send it); the request's path for the reply."""
    request = Request(bus, path)
    request.Response(dbus.UInt32(response), results)
    request.remove_from_connection()
    return dbus.ObjectPath(path)

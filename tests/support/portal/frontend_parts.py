# What the stand-in portal frontends share, after
# org.freedesktop.portal.Request.xml: the call log, the sender's part of a
# request or session path, and the Request object a Response comes from.
import dbus
import dbus.service

REQUEST = "org.freedesktop.portal.Request"


def recorder(log_path):
    """A function that appends one line to the stand-in's call log."""

    def record(line):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    return record


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

# The Session object the test backends export for the portal frontend, after
# org.freedesktop.impl.portal.Session.xml: Close, Closed and its version.
import dbus
import dbus.service

SESSION = "org.freedesktop.impl.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
INVALID = "org.freedesktop.DBus.Error.InvalidArgs"


class ImplSession(dbus.service.Object):
    def closing(self):
        """What a backend notes and forgets when the frontend closes the session."""

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.closing()
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SESSION and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException(f"no such property: {interface}.{name}", name=INVALID)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)} if interface == SESSION else {}

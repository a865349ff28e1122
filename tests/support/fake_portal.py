#!/usr/bin/python3
"""A stand-in for the desktop's global-shortcuts portal on the session bus, for what the real one cannot show.

    fake_portal.py MODE     MODE: bind (binds every shortcut, with trigger descriptions of its own),
                            slow (the same, each answer 300 ms after its request), fail-once (the first
                            CreateSession answers with response code 2, as a backend that could not make
                            the session), refuse (BindShortcuts
                            answers with response code 2), no-interface (the portal object has no
                            GlobalShortcuts interface)

As a real portal, it keeps every session open until it is closed, and refuses to make a second one under a
path that is taken. The test drives it through org.tarvik.FakePortal at /org/tarvik/FakePortal:
Activate(id), Deactivate(id) (on the newest session), CloseSession() (that one, from the portal's side),
Sessions() (how many were made), SessionPaths() (those still open, as JSON) and Shortcuts() (the last bound
list, as JSON).
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
UNKNOWN_INTERFACE = "org.freedesktop.DBus.Error.UnknownInterface"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.forget(self)

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.mode = mode
        self.session = None  # the newest
        self.open_sessions = {}
        self.sessions = 0
        self.shortcuts = []

    def forget(self, session):
        path = session.__dbus_object_path__
        self.open_sessions.pop(path, None)
        if self.session is session:
            self.session = None
        session.remove_from_connection(path=path)

    def respond(self, sender, token, code, results):
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        # After the method's own reply, as a portal answers once the user or the backend has.
        answer = lambda: (request.Response(dbus.UInt32(code), results), request.remove_from_connection()) and False
        if self.mode == "slow":
            GLib.timeout_add(300, answer)
        else:
            GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != SHORTCUTS or self.mode == "no-interface":
            raise dbus.exceptions.DBusException("no such interface", name=UNKNOWN_INTERFACE)
        return dbus.UInt32(1, variant_level=1)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        if self.mode == "no-interface":
            raise dbus.exceptions.DBusException("no such method", name="org.freedesktop.DBus.Error.UnknownMethod")
        path = "/org/freedesktop/portal/desktop/session/%s/%s" % (sender[1:].replace(".", "_"),
                                                                  options["session_handle_token"])
        if path in self.open_sessions:
            raise dbus.exceptions.DBusException("the session %s exists" % path,
                                                name="org.freedesktop.DBus.Error.Failed")
        self.sessions += 1
        if self.mode == "fail-once" and self.sessions == 1:
            return self.respond(sender, options["handle_token"], 2, dbus.Dictionary({}, signature="sv"))
        self.session = Session(self.bus, path, self)
        self.open_sessions[path] = self.session
        return self.respond(sender, options["handle_token"], 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender):
        self.shortcuts = [{"id": str(id), **{str(k): str(v) for k, v in props.items()}} for id, props in shortcuts]
        if self.mode == "refuse":
            return self.respond(sender, options["handle_token"], 2, dbus.Dictionary({}, signature="sv"))
        bound = dbus.Array([dbus.Struct((id, {"description": props.get("description", ""),
                                              "trigger_description": "Ctrl+Alt+" + props.get("preferred_trigger", "?")}),
                                        signature="sa{sv}") for id, props in shortcuts], signature="(sa{sv})")
        return self.respond(sender, options["handle_token"], 0, {"shortcuts": bound})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, id, timestamp, options):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/org/tarvik/FakePortal")
        self.portal = portal

    def session_path(self):
        return dbus.ObjectPath(self.portal.session.__dbus_object_path__)

    @dbus.service.method("org.tarvik.FakePortal", in_signature="s", out_signature="")
    def Activate(self, id):
        self.portal.Activated(self.session_path(), id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.tarvik.FakePortal", in_signature="s", out_signature="")
    def Deactivate(self, id):
        self.portal.Deactivated(self.session_path(), id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.tarvik.FakePortal", in_signature="", out_signature="")
    def CloseSession(self):
        session = self.portal.session
        session.Closed(dbus.Dictionary({}, signature="sv"))
        self.portal.forget(session)

    @dbus.service.method("org.tarvik.FakePortal", in_signature="", out_signature="i")
    def Sessions(self):
        return self.portal.sessions

    @dbus.service.method("org.tarvik.FakePortal", in_signature="", out_signature="s")
    def SessionPaths(self):
        return json.dumps(sorted(self.portal.open_sessions))

    @dbus.service.method("org.tarvik.FakePortal", in_signature="", out_signature="s")
    def Shortcuts(self):
        return json.dumps(self.portal.shortcuts)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, sys.argv[1])
    Control(bus, portal)
    # The name last: whoever sees it owned finds the objects there.
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()

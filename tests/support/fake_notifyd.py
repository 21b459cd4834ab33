"""A fake org.freedesktop.Notifications server for tests (Debian's python3-dbus and
python3-gi; run it with /usr/bin/python3 on the bus named by DBUS_SESSION_BUS_ADDRESS).

It records every call and lets the test act as the user through a control interface
(net.tesmo.test.FakeNotifyd on the same object): InvokeAction(id, key), Reply(id, text),
Dismiss(id), Calls() -> JSON list of the recorded calls.

usage: fake_notifyd.py [--caps actions,body,body-markup,inline-reply]
"""
import argparse
import json

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"
CONTROL = "net.tesmo.test.FakeNotifyd"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (list, dbus.Array)):
        return [plain(v) for v in value]
    return str(value)


class Server(dbus.service.Object):
    def __init__(self, bus, caps):
        self.caps = caps
        self.next_id = 1
        self.calls = []
        self.open = set()
        name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
        super().__init__(name, PATH)

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return self.caps

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake-notifyd", "tesmo-tests", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        nid = int(replaces_id) if int(replaces_id) in self.open else self.next_id
        if nid == self.next_id:
            self.next_id += 1
        self.open.add(nid)
        self.calls.append({"call": "Notify", "id": nid, "app": str(app_name), "replaces": int(replaces_id),
                           "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                           "hints": {str(k): plain(v) for k, v in hints.items()}, "timeout": int(timeout)})
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.calls.append({"call": "CloseNotification", "id": int(nid)})
        if int(nid) in self.open:
            self.open.discard(int(nid))
            self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(3))

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def NotificationReplied(self, nid, text):
        pass

    # The user's side.
    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)

    @dbus.service.method(CONTROL, in_signature="us", out_signature="")
    def InvokeAction(self, nid, key):
        self.ActionInvoked(dbus.UInt32(nid), key)

    @dbus.service.method(CONTROL, in_signature="us", out_signature="")
    def Reply(self, nid, text):
        self.NotificationReplied(dbus.UInt32(nid), text)

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def Dismiss(self, nid):
        self.open.discard(int(nid))
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(2))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--caps", default="actions,body,body-markup,persistence,inline-reply")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    Server(dbus.SessionBus(), [c for c in args.caps.split(",") if c])
    print("fake-notifyd ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

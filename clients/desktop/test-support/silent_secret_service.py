#!/usr/bin/python3
"""A Secret Service that takes every call and never answers, for the keyring's time limits.

Run inside its own session bus (dbus-run-session); it owns org.freedesktop.secrets there,
prints the bus address once it does, holds every method call sent to it unanswered, and ends
when its standard input closes.
"""
import os
import sys
import threading

from gi.repository import Gio, GLib

loop = GLib.MainLoop()
# Kept, so that no call is ever answered or dropped with an error.
held = []


def hold_calls(_connection, message, incoming):
    if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
            and message.get_sender() != "org.freedesktop.DBus"):
        held.append(message)
        return None
    return message


def owned(_connection, _name):
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)


def lost(_connection, _name):
    print("silent_secret_service: could not own org.freedesktop.secrets", file=sys.stderr)
    loop.quit()


def wait_for_end_of_input():
    sys.stdin.read()
    GLib.idle_add(loop.quit)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.add_filter(hold_calls)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE,
                               owned, lost)
threading.Thread(target=wait_for_end_of_input, daemon=True).start()
loop.run()

#!/usr/bin/python3
"""A Secret Service that answers late, for the keyring's answers after the time limit.

Run inside its own session bus (dbus-run-session) as

    late_secret_service.py <address of the bus of a real Secret Service> <delay ms> <methods>

with <methods> the method names to hold back, comma-separated (CreateItem,Delete: writes and
removals). It owns org.freedesktop.secrets on its own bus, prints that bus's address once it
does, and hands every method call on to the real Secret Service, the named ones only after the
delay; each answer goes back as the real one gave it. It ends when its standard input closes.
"""
import os
import sys
import threading

from gi.repository import Gio, GLib

real_address, delay_ms, held_back = sys.argv[1], int(sys.argv[2]), set(sys.argv[3].split(","))
loop = GLib.MainLoop()
real = Gio.DBusConnection.new_for_address_sync(
    real_address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def answer(source, result, call):
    try:
        reply = source.send_message_with_reply_finish(result)
    except GLib.Error as error:
        bus.send_message(Gio.DBusMessage.new_method_error_literal(
            call, "org.freedesktop.DBus.Error.Failed", error.message),
            Gio.DBusSendMessageFlags.NONE)
        return
    if reply.get_message_type() == Gio.DBusMessageType.ERROR:
        body = reply.get_body()
        text = body.unpack()[0] if body is not None and body.n_children() > 0 else ""
        back = Gio.DBusMessage.new_method_error_literal(call, reply.get_error_name(), str(text))
    else:
        back = Gio.DBusMessage.new_method_reply(call)
        if reply.get_body() is not None:
            back.set_body(reply.get_body())
    bus.send_message(back, Gio.DBusSendMessageFlags.NONE)


def hand_on(call):
    out = Gio.DBusMessage.new_method_call("org.freedesktop.secrets", call.get_path(),
                                          call.get_interface(), call.get_member())
    if call.get_body() is not None:
        out.set_body(call.get_body())
    real.send_message_with_reply(out, Gio.DBusSendMessageFlags.NONE, -1, None, answer, call)
    return False


# Runs on the bus's own thread: the calls go to the main loop, the held-back ones later.
def take_calls(_connection, message, incoming):
    if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
            and message.get_sender() != "org.freedesktop.DBus"):
        if message.get_member() in held_back:
            GLib.timeout_add(delay_ms, hand_on, message)
        else:
            GLib.idle_add(hand_on, message)
        return None
    return message


def owned(_connection, _name):
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)


def lost(_connection, _name):
    print("late_secret_service: could not own org.freedesktop.secrets", file=sys.stderr)
    loop.quit()


def wait_for_end_of_input():
    sys.stdin.read()
    GLib.idle_add(loop.quit)


bus.add_filter(take_calls)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE,
                               owned, lost)
threading.Thread(target=wait_for_end_of_input, daemon=True).start()
loop.run()

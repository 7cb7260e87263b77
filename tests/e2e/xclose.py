#!/usr/bin/python3
"""Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW), then pings
it (_NET_WM_PING) and waits for the answer. Clients handle both messages in the order they came,
so once the answer is here the close request has been dealt with.

Usage: xclose.py WINDOW_ID [TIMEOUT_SECONDS]
Exits 0 when the window answered, 1 when it did not answer in time (or is gone). A time-out of
0 only sends the close request, for a window that is expected to go.
"""
import select
import sys
import time

from Xlib import X, display, error
from Xlib.protocol import event


def main():
    window_id = int(sys.argv[1], 0)
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    screen = display.Display()
    root = screen.screen().root
    # The answer goes to the root window, as for a window manager.
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    window = screen.create_resource_object("window", window_id)
    protocols = screen.intern_atom("WM_PROTOCOLS")
    stamp = int(time.time()) & 0x7FFFFFFF

    def send(atom):
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [atom, stamp, window_id, 0, 0]))
        window.send_event(message, event_mask=0)

    ping = screen.intern_atom("_NET_WM_PING")
    try:
        send(screen.intern_atom("WM_DELETE_WINDOW"))
        if timeout > 0:
            send(ping)
        screen.sync()
    except error.XError as problem:
        print("xclose: cannot reach window %#x: %s" % (window_id, problem), file=sys.stderr)
        return 1

    if timeout <= 0:
        return 0
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while screen.pending_events():
            answer = screen.next_event()
            if (answer.type == X.ClientMessage and answer.client_type == protocols
                    and answer.data[1][0] == ping and answer.data[1][1] == stamp):
                return 0
        select.select([screen.fileno()], [], [], 0.2)
    print("xclose: window %#x did not answer the ping" % window_id, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

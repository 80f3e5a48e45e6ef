#!/usr/bin/python3
"""Drives the real lumvane program through the accessibility bus (AT-SPI).

Run on an X server inside its own D-Bus session (test-support/run-with-xvfb.sh dbus-run-session -- ...). The
app starts in a throw-away home with the engine found beside itself; the test finds the frame
"Inicio", the menu "Archivo" and its item "Abrir repositorio…" by role and accessible name,
checks that the engine runs as the app's child with the default data folder, then chooses
"Salir" and checks that the app and its engine are gone.

Usage: accessibility_smoke.py <path of lumvane>
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import (application, children_of, clean_up, ended, find, press, start,  # noqa: E402
                       wait_for)


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        return [part.decode() for part in cmdline.read().split(b"\0") if part]


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    program = sys.argv[1]
    home = tempfile.mkdtemp(prefix="lumvane-a11y-")
    app_process = start(program, home)
    try:
        app = wait_for("the lumvane application", lambda: application(app_process.pid))
        frame = wait_for("frame «Inicio»",
                         lambda: find(app, pyatspi.ROLE_FRAME, "Inicio", shown=False))
        menu = wait_for("menu «Archivo»",
                        lambda: find(frame, pyatspi.ROLE_MENU_ITEM, "Archivo", shown=False)
                        or find(frame, pyatspi.ROLE_MENU, "Archivo", shown=False))
        # Popup menus join the tree only once shown.
        press(menu)
        wait_for("item «Abrir repositorio…»",
                 lambda: find(app, pyatspi.ROLE_MENU_ITEM, "Abrir repositorio…", shown=False))

        engines = wait_for("the engine as a child of lumvane",
                           lambda: [pid for pid in children_of(app_process.pid)
                                    if os.path.basename(command_line(pid)[0]) == "lumvane-agent"])
        assert len(engines) == 1, engines
        engine = engines[0]
        arguments = command_line(engine)[1:]
        expected = ["--data-dir", os.path.join(home, ".local/share/Lumvane")]
        assert arguments == expected, arguments
        assert os.path.dirname(command_line(engine)[0]) == os.path.dirname(program)

        quit_item = wait_for("item «Salir»",
                             lambda: find(app, pyatspi.ROLE_MENU_ITEM, "Salir", shown=False))
        press(quit_item)
        ended(app_process)
        wait_for("the engine's end", lambda: not alive(engine))
        print("ok: frame, menu and item found; the app and its engine ended")
    finally:
        clean_up(app_process, home)


if __name__ == "__main__":
    main()

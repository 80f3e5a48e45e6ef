#!/usr/bin/python3
"""Drives the real lumvane program through the accessibility bus (AT-SPI).

Run on an X server inside its own D-Bus session (xvfb-run -a dbus-run-session -- ...). The
app starts in a throw-away home with the engine found beside itself; the test finds the frame
"Inicio", the menu "Archivo" and its item "Abrir repositorio…" by role and accessible name,
checks that the engine runs as the app's child with the default data folder, then chooses
"Salir" and checks that the app and its engine are gone.

Usage: accessibility_smoke.py <path of lumvane>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

GUARD = 30  # seconds before a missing element fails the test


def wait_for(what, probe):
    end = time.monotonic() + GUARD
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("not found: " + what)


def find(root, role, name):
    """The first descendant of root with this role and accessible name, or None."""
    try:
        return pyatspi.findDescendant(
            root, lambda node: node is not None and node.getRole() == role and node.name == name)
    except Exception:  # a node that went away while searching
        return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def children_of(pid):
    """The process ids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return found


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
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("LUMVANE_", "XDG_CONFIG", "XDG_DATA", "GIT_"))}
    env.update({
        "HOME": home,
        "GIT_CONFIG_GLOBAL": os.path.join(home, ".gitconfig"),
        "GIT_CONFIG_NOSYSTEM": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
    })
    app_process = subprocess.Popen([program], env=env)
    try:
        app = wait_for("the lumvane application", lambda: application(app_process.pid))
        frame = wait_for("frame «Inicio»", lambda: find(app, pyatspi.ROLE_FRAME, "Inicio"))
        menu = wait_for("menu «Archivo»",
                        lambda: find(frame, pyatspi.ROLE_MENU_ITEM, "Archivo")
                        or find(frame, pyatspi.ROLE_MENU, "Archivo"))
        # Popup menus join the tree only once shown.
        menu.queryAction().doAction(0)
        wait_for("item «Abrir repositorio…»",
                 lambda: find(app, pyatspi.ROLE_MENU_ITEM, "Abrir repositorio…"))

        engines = wait_for("the engine as a child of lumvane",
                           lambda: [pid for pid in children_of(app_process.pid)
                                    if os.path.basename(command_line(pid)[0]) == "lumvane-agent"])
        assert len(engines) == 1, engines
        engine = engines[0]
        arguments = command_line(engine)[1:]
        expected = ["--data-dir", os.path.join(home, ".local/share/Lumvane")]
        assert arguments == expected, arguments
        assert os.path.dirname(command_line(engine)[0]) == os.path.dirname(program)

        quit_item = wait_for("item «Salir»", lambda: find(app, pyatspi.ROLE_MENU_ITEM, "Salir"))
        quit_item.queryAction().doAction(0)
        status = app_process.wait(timeout=GUARD)
        assert status == 0, f"lumvane ended with {status}"
        wait_for("the engine's end", lambda: not alive(engine))
        print("ok: frame, menu and item found; the app and its engine ended")
    finally:
        if app_process.poll() is None:
            app_process.kill()
            app_process.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Drives the settings screen of the real lumvane program through the accessibility bus.

Run on an X server inside its own D-Bus session (see the CTest registration). The app starts in
a throw-away home whose settings file turns "Programar con IA" on with the pinned claude
program. The test then:
  1. presses "Ajustes", the section "Apariencia" and the theme "Oscuro": settings.json holds
     "dark";
  2. selects "Claude Code": the status reads "Claude Code 2.1.348 en <path>";
  3. switches "Activar «Programar con IA»" off: "Programar" leaves the sidebar.

Usage: settings_end_to_end.py <path of lumvane> <path of the pinned claude>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

GUARD = 60  # seconds before a missing element fails the test (a loaded machine is slow)


def wait_for(what, probe):
    started = time.monotonic()
    end = started + GUARD
    while time.monotonic() < end:
        found = probe()
        if found:
            # Where a slow or failing run spent its time.
            print("%6.1f s  %s" % (time.monotonic() - started, what), flush=True)
            return found
        time.sleep(0.1)
    raise AssertionError("not found: " + what)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # a node that went away
        return False


def find(root, role, name, shown=True):
    """The first descendant of root with this role and accessible name (and showing), or None."""
    try:
        return pyatspi.findDescendant(
            root, lambda node: node is not None and node.getRole() == role and node.name == name
            and (not shown or showing(node)))
    except Exception:  # a node that went away while searching
        return None


def find_row(root, name):
    """A sidebar row, shown: the rows are checkable, so they read as check boxes."""
    return find(root, pyatspi.ROLE_CHECK_BOX, name) or find(root, pyatspi.ROLE_PUSH_BUTTON, name)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def press(node):
    """The node's default action, as a click."""
    node.queryAction().doAction(0)


def main():
    program, claude = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="lumvane-settings-")
    settings_path = os.path.join(home, ".config", "Lumvane", "settings.json")
    os.makedirs(os.path.dirname(settings_path))
    with open(settings_path, "w") as settings:
        json.dump({"claudeEnabled": True, "claudePath": claude}, settings)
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
        # While the assistant is on, the sidebar shows "Programar" (disabled: no repository is
        # open).
        wait_for("row «Programar»", lambda: find_row(frame, "Programar"))

        press(wait_for("button «Ajustes»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Ajustes")))
        press(wait_for("section «Apariencia»",
                       lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "Apariencia")))
        press(wait_for("theme «Oscuro»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Oscuro")))

        def stored_theme():
            try:
                with open(settings_path) as settings:
                    return json.load(settings).get("appearance") == "dark"
            except (OSError, ValueError):
                return False
        wait_for("\"dark\" in settings.json", stored_theme)

        press(wait_for("section «Claude Code»",
                       lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "Claude Code")))
        found = "Claude Code 2.1.348 en " + claude
        wait_for("status «%s»" % found, lambda: find(frame, pyatspi.ROLE_LABEL, found))

        def switch():
            return find(frame, pyatspi.ROLE_CHECK_BOX, "Activar «Programar con IA»")

        def checked(node):
            try:
                return node.getState().contains(pyatspi.STATE_CHECKED)
            except Exception:  # a node that went away
                return False
        press(wait_for("switch «Activar «Programar con IA»» on",
                       lambda: (lambda node: node if node and checked(node) else None)(switch())))
        wait_for("«Programar» gone from the sidebar",
                 lambda: find_row(frame, "Programar") is None)
        wait_for("the switch off",
                 lambda: (lambda node: node is not None and not checked(node))(switch()))
        with open(settings_path) as settings:
            assert json.load(settings).get("claudeEnabled") is False

        quit_item = None
        menu = wait_for("menu «Archivo»",
                        lambda: find(frame, pyatspi.ROLE_MENU_ITEM, "Archivo")
                        or find(frame, pyatspi.ROLE_MENU, "Archivo"))
        press(menu)
        quit_item = wait_for("item «Salir»",
                             lambda: find(app, pyatspi.ROLE_MENU_ITEM, "Salir"))
        press(quit_item)
        status = app_process.wait(timeout=GUARD)
        assert status == 0, f"lumvane ended with {status}"
        print("ok: theme stored, Claude Code found, Programar gone after switching off")
    finally:
        if app_process.poll() is None:
            app_process.kill()
            app_process.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()

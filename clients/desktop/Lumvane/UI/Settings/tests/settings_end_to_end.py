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
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import clean_up, find, press, quit_app, start, start_frame, wait_for  # noqa: E402


def find_row(root, name):
    """A sidebar row, shown: the screen rows read as radio buttons."""
    return find(root, pyatspi.ROLE_RADIO_BUTTON, name) or find(root, pyatspi.ROLE_PUSH_BUTTON, name)


def main():
    program, claude = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="lumvane-settings-")
    settings_path = os.path.join(home, ".config", "Lumvane", "settings.json")
    os.makedirs(os.path.dirname(settings_path))
    with open(settings_path, "w") as settings:
        json.dump({"claudeEnabled": True, "claudePath": claude}, settings)
    app_process = start(program, home)
    try:
        app, frame = start_frame(app_process)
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

        quit_app(app, frame, app_process)
        print("ok: theme stored, Claude Code found, Programar gone after switching off")
    finally:
        clean_up(app_process, home)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Drives the folder chooser of the real lumvane program through the accessibility bus.

Run on an X server inside its own D-Bus session (see the CTest registration). The app starts in
a throw-away home holding a repository "proyectos" and a hidden folder. The test then:
  1. presses "Abrir carpeta…": the chooser shows the home folder, its rows named by what they
     show ("proyectos", not the hidden folder), and "Carpeta personal" among the places;
  2. presses "Subir": the folder holding the home folder shows, its row among them; "Cancelar"
     closes the chooser;
  3. presses "Abrir carpeta…" again, the row "proyectos" (its action chooses it, as a click does)
     and "Abrir": the repository opens.

Usage: chooser_end_to_end.py <path of lumvane>
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import clean_up, find, press, quit_app, start, start_frame, wait_for  # noqa: E402

TITLE = "Elige la carpeta de un repositorio Git"


def open_chooser(app, frame):
    press(wait_for("button «Abrir carpeta…»",
                   lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Abrir carpeta…")))
    chooser = wait_for("the chooser", lambda: find(app, pyatspi.ROLE_DIALOG, TITLE))
    rows = wait_for("its list", lambda: find(chooser, pyatspi.ROLE_TREE, "Contenido de la carpeta"))
    return chooser, rows


def cell_names(rows):
    return [cell.name for cell in rows if cell is not None and
            cell.getRole() == pyatspi.ROLE_TABLE_CELL]


def main():
    program = sys.argv[1]
    home = tempfile.mkdtemp(prefix="lumvane-chooser-")
    repository = os.path.join(home, "proyectos")
    subprocess.run(["git", "init", "-q", repository], check=True)
    os.makedirs(os.path.join(home, ".oculta"))
    app_process = start(program, home)
    try:
        app, frame = start_frame(app_process)
        chooser, rows = open_chooser(app, frame)
        wait_for("row «proyectos»", lambda: find(rows, pyatspi.ROLE_TABLE_CELL, "proyectos"))
        assert ".oculta" not in cell_names(rows), cell_names(rows)
        places = find(chooser, pyatspi.ROLE_LIST, "Lugares")
        assert places is not None
        assert "Carpeta personal" in [place.name for place in places], list(places)
        field = find(chooser, pyatspi.ROLE_TEXT, "Nombre o ruta de la carpeta")
        assert field is not None

        press(find(chooser, pyatspi.ROLE_PUSH_BUTTON, "Subir"))
        wait_for("the row of the home folder, one folder up",
                 lambda: find(rows, pyatspi.ROLE_TABLE_CELL, os.path.basename(home)))
        press(find(chooser, pyatspi.ROLE_PUSH_BUTTON, "Cancelar"))
        wait_for("the chooser gone", lambda: find(app, pyatspi.ROLE_DIALOG, TITLE) is None)

        chooser, rows = open_chooser(app, frame)
        row = wait_for("row «proyectos»",
                       lambda: find(rows, pyatspi.ROLE_TABLE_CELL, "proyectos"))
        press(row)
        wait_for("row «proyectos» chosen",
                 lambda: row.getState().contains(pyatspi.STATE_SELECTED))
        press(find(chooser, pyatspi.ROLE_PUSH_BUTTON, "Abrir"))
        wait_for("the chooser gone", lambda: find(app, pyatspi.ROLE_DIALOG, TITLE) is None)
        wait_for("the repository's screen",
                 lambda: find(frame, pyatspi.ROLE_RADIO_BUTTON, "Historial"))
        quit_app(app, frame, app_process)
        print("ok: rows and places named, up, cancel, and a row chosen and opened")
    finally:
        clean_up(app_process, home)


if __name__ == "__main__":
    main()

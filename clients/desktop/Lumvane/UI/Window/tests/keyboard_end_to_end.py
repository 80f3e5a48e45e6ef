#!/usr/bin/python3
"""Drives the real lumvane program through the accessibility bus as a screen reader does.

Run on an X server inside its own D-Bus session (see the CTest registration). The app starts in a
throw-away home whose engine already remembers one repository, "proyecto", with a modified file
a.txt. The test then:
  1. clicks an empty spot of the window (a virtual X server has no window manager to activate
     it) and presses Tab round the start screen with its repository card: every stop has a
     name, the card among them;
  2. presses the recent row "proyecto": the repository opens and the keyboard focus is on its
     screen;
  3. runs the default action of the sidebar row "Cambios (1)": the Changes screen shows, and that
     row is the only one checked;
  4. runs the default action of the file row "a.txt, Modificado": the file is included in the
     commit (git's status reads "M  a.txt") and the row reads as checked; running it again
     excludes it;
  5. runs the default action of "Historial": the History screen shows, only that row is checked;
  6. quits through "Archivo" → "Salir".

Usage: keyboard_end_to_end.py <path of lumvane>
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import clean_up, find, press, quit_app, start, start_frame, wait_for  # noqa: E402


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True, env=dict(os.environ, GIT_CONFIG_NOSYSTEM="1",
                                              HOME=os.path.dirname(repo))).stdout


def repository_id(path):
    """The engine's id of a repository: FNV-1a, 64 bits, of its path, in hex."""
    value = 14695981039346656037
    for byte in path.encode():
        value = ((value ^ byte) * 1099511628211) % (1 << 64)
    return "%016x" % value


def remember(home, path, name):
    """The engine's store, as it is after the repository was opened once."""
    folder = os.path.join(home, ".local", "share", "Lumvane")
    os.makedirs(folder, mode=0o700)
    store = os.path.join(folder, "lumvane.sqlite3")
    with sqlite3.connect(store) as db:
        db.execute("CREATE TABLE repositories (id TEXT PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
                   "name TEXT NOT NULL, last_opened INTEGER NOT NULL)")
        db.execute("INSERT INTO repositories VALUES (?, ?, ?, ?)",
                   (repository_id(path), path, name, int(time.time())))
    os.chmod(store, 0o600)


def state(node, which):
    try:
        return node.getState().contains(which)
    except Exception:  # a node that went away
        return False


def default_action(node):
    action = node.queryAction()
    assert action.nActions > 0, "no action on " + node.name
    return action.getName(0)


def sidebar_rows(frame):
    names = ("Inicio", "Cambios", "Historial", "Ramas", "Remotos", "Conflictos")
    try:
        return pyatspi.findAllDescendants(
            frame, lambda node: node is not None and node.getRole() == pyatspi.ROLE_RADIO_BUTTON
            and node.name.split(" (")[0] in names)
    except Exception:  # a node that went away while searching
        return []


def checked_rows(frame):
    return sorted(node.name for node in sidebar_rows(frame) if state(node, pyatspi.STATE_CHECKED))


def focused(frame):
    try:
        return pyatspi.findDescendant(
            frame, lambda node: node is not None and state(node, pyatspi.STATE_FOCUSED))
    except Exception:  # a node that went away while searching
        return None


def activate(frame):
    """Clicks an empty spot of the window (between the recent rows and "Ajustes") until it is
    the active window: a click that comes before the window is mapped is lost."""
    def clicked():
        if state(frame, pyatspi.STATE_ACTIVE):
            return True
        area = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(area.x + 100, area.y + area.height - 120, "b1c")
        time.sleep(0.5)
        return state(frame, pyatspi.STATE_ACTIVE)
    wait_for("the window active", clicked)


def tab_round(frame, stops):
    """The role and name of each control Tab stops on, `stops` times from the focused one."""
    seen = []
    for _ in range(stops):
        before = focused(frame)
        pyatspi.Registry.generateKeyboardEvent(0xff09, None, pyatspi.KEY_SYM)  # Tab
        after = wait_for("the focus moved on", lambda: (
            lambda node: node if node is not None and node != before else None)(focused(frame)))
        seen.append((after.getRoleName(), after.name))
    return seen


def toggle_until(what, repo, status, file_row):
    """Runs the file row's action until git's status reads `status`. A refresh of the list
    between finding the row and acting on it makes new row objects and the old one acts on
    nothing, so the action is run again on the row found afresh, never sooner than 5 s after."""
    pressed = [float("-inf")]

    def probe():
        if git(repo, "status", "--porcelain") == status:
            return True
        if time.monotonic() - pressed[0] >= 5:
            try:
                press(file_row())
                pressed[0] = time.monotonic()
            except Exception:  # the row went away meanwhile: found again on the next turn
                pass
        return False
    wait_for(what, probe)


def show_screen(frame, name):
    row = wait_for("sidebar row «%s»" % name,
                   lambda: find(frame, pyatspi.ROLE_RADIO_BUTTON, name))
    action = default_action(row)
    assert action != "Toggle", "the row's action only ticks it: " + action
    press(row)
    wait_for("only «%s» checked" % name, lambda: checked_rows(frame) == [name])


def main():
    program = sys.argv[1]
    home = os.path.realpath(tempfile.mkdtemp(prefix="lumvane-keyboard-"))
    repo = os.path.join(home, "proyecto")
    os.makedirs(repo)
    with open(os.path.join(home, ".gitconfig"), "w") as config:
        config.write("[user]\n\tname = Ana\n\temail = ana@example.com\n"
                     "[init]\n\tdefaultBranch = main\n")
    git(repo, "init", "-q")
    with open(os.path.join(repo, "a.txt"), "w") as text:
        text.write("hola\n")
    git(repo, "add", "a.txt")
    git(repo, "commit", "-q", "-m", "Primero")
    with open(os.path.join(repo, "a.txt"), "w") as text:
        text.write("adiós\n")
    remember(home, repo, "proyecto")

    app_process = start(program, home)
    try:
        app, frame = start_frame(app_process)
        # The card once the repository's state is read (its name then tells the last commit).
        wait_for("the card of «proyecto»", lambda: pyatspi.findDescendant(
            frame, lambda node: node is not None and node.getRole() == pyatspi.ROLE_PUSH_BUTTON
            and node.name.startswith("proyecto, rama ")))
        activate(frame)
        stops = tab_round(frame, 12)
        print("Tab stops:", stops)
        nameless = [role for role, name in stops if not name.strip()]
        assert not nameless, "Tab stops without a name: %s" % nameless
        assert any(role == "push button" and name.startswith("proyecto, rama ")
                   for role, name in stops), "the card is no Tab stop"

        press(wait_for("recent row «proyecto»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "proyecto")))
        frame = wait_for("frame «proyecto»", lambda: find(app, pyatspi.ROLE_FRAME, "proyecto"))
        wait_for("only «Inicio» checked", lambda: checked_rows(frame) == ["Inicio"])
        home = wait_for("the home screen", lambda: pyatspi.findDescendant(
            frame, lambda node: node is not None and node.getRole() == pyatspi.ROLE_PUSH_BUTTON
            and node.name.startswith("Cambios pendientes")))
        wait_for("the focus on the home screen", lambda: (
            lambda node: node is not None and node.name == home.name)(focused(frame)))

        show_screen(frame, "Cambios (1)")
        files = wait_for("list «Archivos cambiados»",
                         lambda: find(frame, pyatspi.ROLE_LIST, "Archivos cambiados"))

        def file_row():
            return find(files, pyatspi.ROLE_LIST_ITEM, "a.txt, Modificado", shown=False)
        row = wait_for("row «a.txt, Modificado»", file_row)
        assert not state(row, pyatspi.STATE_CHECKED), "a.txt starts outside the commit"
        assert default_action(row) == "Toggle", default_action(row)
        toggle_until("a.txt in the commit", repo, "M  a.txt\n", file_row)
        wait_for("the row checked", lambda: state(file_row(), pyatspi.STATE_CHECKED))
        toggle_until("a.txt out of the commit", repo, " M a.txt\n", file_row)
        wait_for("the row unchecked",
                 lambda: (lambda node: node is not None and not state(node, pyatspi.STATE_CHECKED))(
                     file_row()))

        show_screen(frame, "Historial")
        show_screen(frame, "Inicio")

        quit_app(app, frame, app_process)
        print("ok: screens shown by the rows' actions, a.txt included and excluded by its row's")
    finally:
        clean_up(app_process, home)


if __name__ == "__main__":
    main()

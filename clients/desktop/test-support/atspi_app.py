"""What the end-to-end scripts share: the real lumvane started in a throw-away home, and its
accessible nodes found by role and name on the accessibility bus (AT-SPI)."""
import json
import os
import shutil
import subprocess
import time

import pyatspi

GUARD = 60  # seconds before a missing element fails the test (a loaded machine is slow)


def wait_for(what, probe):
    """probe()'s first true answer within GUARD seconds; the wait is printed for slow runs."""
    started = time.monotonic()
    end = started + GUARD
    while time.monotonic() < end:
        found = probe()
        if found:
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
    """The first descendant of root with this role and accessible name (and showing, unless
    shown is False), or None."""
    try:
        return pyatspi.findDescendant(
            root, lambda node: node is not None and node.getRole() == role and node.name == name
            and (not shown or showing(node)))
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


def press(node):
    """The node's default action, as a click."""
    node.queryAction().doAction(0)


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


def clean_env(home):
    """This machine's environment with none of its Lumvane, XDG or Git settings, home as HOME and
    home's .gitconfig as the only Git configuration."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("LUMVANE_", "XDG_CONFIG", "XDG_DATA", "GIT_"))}
    env.update({
        "HOME": home,
        "GIT_CONFIG_GLOBAL": os.path.join(home, ".gitconfig"),
        "GIT_CONFIG_NOSYSTEM": "1",
    })
    return env


def start(program, home, extra_env=None):
    """The program started in home (see clean_env), its accessibility always on, on the X server
    of DISPLAY; extra_env is set on top."""
    env = clean_env(home)
    env.update({
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
    })
    env.update(extra_env or {})
    return subprocess.Popen([program], env=env)


def start_fake(script, *arguments):
    """A fake service started from its script, and the port it listens on, the first line it
    writes; closing its input ends it (see clean_up)."""
    service = subprocess.Popen(["/usr/bin/python3", "-B", script, *arguments],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return service, int(service.stdout.readline())


def start_frame(app_process):
    """The started app on the accessibility bus and its window, on the start screen."""
    app = wait_for("the lumvane application", lambda: application(app_process.pid))
    frame = wait_for("frame «Inicio»", lambda: find(app, pyatspi.ROLE_FRAME, "Inicio"))
    return app, frame


def register(agent, data_dir, path, env):
    """Has the engine open the repository once, so that it is among the recent ones, as it is
    for a user who opened it before."""
    request = {"jsonrpc": "2.0", "id": "1", "method": "repo.open", "params": {"path": path}}
    registered = subprocess.run([agent, "--data-dir", data_dir], env=env, capture_output=True,
                                text=True, timeout=GUARD, input=json.dumps(request) + "\n")
    answer = json.loads(registered.stdout.splitlines()[0])
    assert "result" in answer, f"repo.open: {answer}"


def write_program(path, text):
    """An executable script at path, e.g. a browser that stands in for the user's."""
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def ended(app_process):
    """Waits for the app's end and checks that it ended well."""
    status = app_process.wait(timeout=GUARD)
    assert status == 0, f"lumvane ended with {status}"


def choose_quit(app, frame):
    """Chooses «Salir» in the menu «Archivo», as the mouse would."""
    menu = wait_for("menu «Archivo»",
                    lambda: find(frame, pyatspi.ROLE_MENU_ITEM, "Archivo")
                    or find(frame, pyatspi.ROLE_MENU, "Archivo"))
    press(menu)
    press(wait_for("item «Salir»", lambda: find(app, pyatspi.ROLE_MENU_ITEM, "Salir")))


def quit_app(app, frame, app_process):
    """Chooses «Salir» and checks that the app ended well."""
    choose_quit(app, frame)
    ended(app_process)


def clean_up(app_process, home, service=None):
    """What a run leaves behind, passed or failed: the app if it still runs, the fake service
    (told to end by closing its input) and the throw-away home."""
    if app_process.poll() is None:
        app_process.kill()
        app_process.wait()
    if service is not None:
        service.stdin.close()
        service.wait(timeout=GUARD)
    shutil.rmtree(home, ignore_errors=True)

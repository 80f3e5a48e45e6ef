"""What the end-to-end scripts share: the real lumvane started in a throw-away home, and its
accessible nodes found by role and name on the accessibility bus (AT-SPI)."""
import os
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


def start(program, home, extra_env=None):
    """The program started in home, with none of this machine's Lumvane, XDG or Git settings,
    its accessibility always on, on the X server of DISPLAY; extra_env is set on top."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("LUMVANE_", "XDG_CONFIG", "XDG_DATA", "GIT_"))}
    env.update({
        "HOME": home,
        "GIT_CONFIG_GLOBAL": os.path.join(home, ".gitconfig"),
        "GIT_CONFIG_NOSYSTEM": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
    })
    env.update(extra_env or {})
    return subprocess.Popen([program], env=env)

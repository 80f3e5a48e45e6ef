#!/usr/bin/python3
"""Times the real lumvane as a user sees it, from outside the process: each run starts the app
fresh in a throw-away home whose engine already remembers one repository, and polls the
accessibility bus (AT-SPI) for what the screen shows.

Figures, per repository:
- launch → start screen: from just before the process is spawned until the frame «Inicio» and
  the repository's card show (with or without its summary, which fills in later);
- card → repository screen: from running the card's action until the sidebar row of the screen
  can be used (the start screen shows it disabled);
- card → rows: from the same moment, the row's action run once it can be used, until that
  screen's list has rows: «Historial» on the 80,000-commit repository, «Cambios» on the one
  with 5,000 changed files;
- launch → rows: the two added, as for a user who clicks the card the moment it shows;
- with --refs-repo, the history case again on a repository with many references (about 1,000
  tags and an orphan branch whose tip is the newest commit), where a walk of every reference
  costs most;
- memory settled after the rows show: resident memory of the app and its engine, from /proc.

When gitk or tig are installed, each run of Lumvane is followed by one of each on the same
repository (gitk: its window, found by its class with xwininfo, viewable; tig: in a
pseudo-terminal, until the first row's text is printed), and their figures are printed with
their ratio to Lumvane's. A peer that does not show its rows is reported and left out; the
other figures stand.

What shows is learnt from the bus's events (a node that starts showing) and from looks at the
accessible tree, which cost the app's main thread one round trip per node: nodes once found are
only asked for their state, and lists are not walked row by row.

Run on an X server inside a D-Bus session:
  run-with-xvfb.sh dbus-run-session -- /usr/bin/python3 launch.py --lumvane ... --agent ... \
      --history-repo ... --changes-repo ...
"""
import argparse
import os
import pty
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients",
                                "desktop", "test-support"))
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402
from atspi_app import application, children_of, clean_env, register, showing  # noqa: E402

GUARD = 60  # seconds before a run is given up
POLL = 0.005  # seconds between two looks at the accessible tree
LISTS = (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
         pyatspi.ROLE_LIST_BOX)


class Missed(Exception):
    pass


def until(started, what, probe):
    """probe()'s first true answer, polled; raises Missed after GUARD seconds. The bus's events
    are taken in between (see Shown)."""
    context = GLib.MainContext.default()
    while time.perf_counter() - started < GUARD:
        while context.pending():
            context.iteration(False)
        try:
            found = probe()
        except Exception:  # a node that went away while looking
            found = None
        if found:
            return found
        time.sleep(POLL)
    raise Missed(what)


def descendant(root, roles, named, described=None):
    """The first showing node under root, depth first, with one of the roles, a name that
    passes named and, when given, that description. Each look costs the app a round trip on the bus, so a node is asked as little
    as possible, and the rows of lists are not searched."""
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if node is None:
                continue
            role = node.getRole()
            if (node is not root and role in roles and named(node.name)
                    and (described is None or node.description == described)
                    and showing(node)):
                return node
            if node is not root and role in LISTS:
                continue
            stack.extend(node[i] for i in reversed(range(node.childCount)))
        except Exception:  # a node that went away while looking
            continue
    return None


class Shown:
    """What the app reports as it shows it: the bus tells every node that starts showing, so a
    node is seen as it appears rather than at the next walk of the tree (a walk costs one round
    trip per node). A walk still runs now and then, in case an event was missed (those sent
    before the app joined the bus are)."""

    EVENTS = ("object:state-changed:showing",)

    def __init__(self):
        self.nodes = []
        self.walked = time.perf_counter()
        pyatspi.Registry.registerEventListener(self.event, *self.EVENTS)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.event, *self.EVENTS)

    def event(self, event):
        if event.detail1:
            try:
                self.nodes.append((event.source.getRole(), event.source))
            except Exception:  # a node that went away
                pass

    def find(self, root, roles, named, described=None):
        """A showing node of the roles, whose name passes named and whose description, when
        given, is that."""
        # Roles never change: only nodes of the roles asked for are asked anything more.
        for role, node in self.nodes:
            try:
                if (role in roles and named(node.name)
                        and (described is None or node.description == described)
                        and showing(node)):
                    return node
            except Exception:  # a node that went away
                continue
        now = time.perf_counter()
        if now - self.walked < 0.25:
            return None
        self.walked = now
        return descendant(root, roles, named, described)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


class ListWatch:
    """A showing list named so, found once and then only asked for its row count."""

    def __init__(self, shown, root, name):
        self.shown, self.root, self.name, self.node = shown, root, name, None

    def rows(self):
        if self.node is None or not showing(self.node):
            self.node = self.shown.find(self.root, LISTS, lambda name: name == self.name)
        return self.node is not None and self.node.childCount > 0


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def settled_memory(pid):
    """App and engine resident memory (MB) once it has not moved by more than 1 % for a second
    (at most 10 s)."""
    def total():
        return sum(rss_kib(p) for p in [pid] + children_of(pid))
    last, steady, end = total(), time.monotonic(), time.monotonic() + 10
    while time.monotonic() < end:
        time.sleep(0.1)
        now = total()
        if abs(now - last) > last * 0.01:
            last, steady = now, time.monotonic()
        elif time.monotonic() - steady >= 1.0:
            break
    return last / 1024


def stop(process):
    engines = children_of(process.pid)
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for pid in engines:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def fresh_home(agent, repo):
    home = os.path.realpath(tempfile.mkdtemp(prefix="lumvane-launch-"))
    data = os.path.join(home, ".local", "share", "Lumvane")
    os.makedirs(data)
    with open(os.path.join(home, ".gitconfig"), "w") as f:
        f.write("[user]\n\tname = Ana\n\temail = ana@example.com\n")
    register(agent, data, repo, clean_env(home))
    return home


def lumvane_run(program, agent, repo, screen, list_name):
    """One fresh start: the figures in seconds and the memory in MB."""
    home = fresh_home(agent, repo)
    name = os.path.basename(repo)
    env = clean_env(home)
    env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb",
                "LUMVANE_AGENT_PATH": agent})
    events = Shown()
    started = time.perf_counter()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        app = until(started, "the application on the bus", lambda: application(process.pid))
        # Windows are the application's own children.
        frame = until(started, "frame «Inicio»", lambda: next(
            (w for w in (app[i] for i in range(app.childCount)) if w is not None
             and w.getRole() == pyatspi.ROLE_FRAME and w.name == "Inicio" and showing(w)),
            None))
        # The card's name gains its branch and state once its summary is read; it shows, and
        # can be opened, before that. The sidebar's row of the same repository bears the same
        # name: the card is told by its description.
        card = until(started, "the card", lambda: events.find(
            frame, (pyatspi.ROLE_PUSH_BUTTON,), lambda n: n == name or n.startswith(name + ", "),
            "Abre el repositorio"))
        shown = time.perf_counter()
        # The sidebar keeps its rows on the start screen, disabled (and shown before the app
        # joins the bus, so no event tells of them): the row is found there before the card is
        # opened, and the repository is open once the row can be used. The card's figures are
        # timed from its action, and launch → rows leaves out this look, as a user who clicks
        # at once does not wait for it.
        row = until(started, "sidebar row «%s»" % screen, lambda: descendant(
            frame, (pyatspi.ROLE_RADIO_BUTTON,),
            lambda n: n == screen or n.startswith(screen + " (")))
        acted = time.perf_counter()
        card.queryAction().doAction(0)
        until(started, "sidebar row «%s» usable" % screen, lambda: enabled(row))
        opened = time.perf_counter()
        row.queryAction().doAction(0)
        presses, pressed = [1], [time.perf_counter()]
        watch = ListWatch(events, app, list_name)

        def listed():
            if watch.rows():
                return True
            # A press lost while the screen was being set up is repeated, as a user clicks
            # again; it is counted.
            now = time.perf_counter()
            if now - pressed[0] >= 0.1 and not row.getState().contains(pyatspi.STATE_CHECKED):
                row.queryAction().doAction(0)
                presses[0] += 1
                pressed[0] = now
            return False
        until(started, "rows in «%s»" % list_name, listed)
        rows = time.perf_counter()
        memory = settled_memory(process.pid)
        return {"start screen": shown - started, "card → repository": opened - acted,
                "card → rows": rows - acted, "launch → rows": shown - started + rows - acted,
                "presses": presses[0]}, memory
    finally:
        events.close()
        stop(process)
        shutil.rmtree(home, ignore_errors=True)


def tig_run(repo, needle, arguments):
    """tig in a pseudo-terminal: from its start until needle is printed."""
    env = clean_env(tempfile.gettempdir())
    env.update({"TERM": "xterm-256color", "COLUMNS": "160", "LINES": "50"})
    started = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(repo)
        os.execvpe("tig", ["tig", *arguments], env)
    seen = b""
    try:
        while time.perf_counter() - started < GUARD:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
                if needle.encode() in seen:
                    return time.perf_counter() - started, rss_kib(pid) / 1024
        raise Missed("tig's first row")
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def gitk_window(tree, folder):
    """The id of gitk's top-level window for folder in `xwininfo -root -tree` output, or None.
    gitk's class is Gitk; Debian's gitk titles the window "<folder>: All files - gitk", older ones
    "gitk: <folder>"."""
    for line in tree.splitlines():
        if '"Gitk")' not in line:
            continue
        words = line.split()
        title = line[line.find('"') + 1:line.find('":')] if '":' in line else ""
        if folder in title and words and words[0].startswith("0x"):
            return words[0]
    return None


def gitk_run(repo):
    """gitk: from its start until its window is mapped on the X server."""
    folder = os.path.basename(repo)
    started = time.perf_counter()
    process = subprocess.Popen(["gitk"], cwd=repo, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        def mapped():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                  text=True).stdout
            window = gitk_window(tree, folder)
            if not window:
                return False
            state = subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                   text=True).stdout
            return "IsViewable" in state
        until(started, "gitk's window", mapped)
        return time.perf_counter() - started, rss_kib(process.pid) / 1024
    finally:
        stop(process)


def peer_time(peer, run):
    """One peer's run, or None with a line saying why when it did not show its rows: a peer's
    failure leaves Lumvane's figures and the other peer's standing."""
    try:
        return run()[0]
    except Missed as missed:
        print("  %s: not shown within %d s (%s): this run of it is left out"
              % (peer, GUARD, missed), flush=True)
    except OSError as error:
        print("  %s could not be run (%s): this run of it is left out" % (peer, error),
              flush=True)
    return None


def summary(label, values, goal=None, reference=None, unit="ms"):
    scale = 1000 if unit == "ms" else 1
    low, middle = min(values) * scale, statistics.median(values) * scale
    line = "  %-34s min %8.1f %s   median %8.1f %s" % (label, low, unit, middle, unit)
    if reference:
        line += "   ×%.2f of Lumvane's median" % (statistics.median(values)
                                                   / statistics.median(reference))
    if goal is not None:
        line += "   (goal ≤ %g %s)%s" % (goal, unit, "  OVER" if middle > goal else "")
    print(line, flush=True)


def case(args, title, repo, screen, list_name, rows_goal, peers):
    print("%s (%s, %d runs):" % (title, repo, args.runs), flush=True)
    figures, memory = {}, []
    peer_times = {"tig": [], "gitk": []}
    needle = subprocess.run(["git", "-C", repo, "log", "-1", "--format=%s"], capture_output=True,
                            text=True).stdout.strip()[:20] if screen == "Historial" else None
    for _ in range(args.runs):
        times, mb = lumvane_run(args.lumvane, args.agent, repo, screen, list_name)
        for key, value in times.items():
            figures.setdefault(key, []).append(value)
        memory.append(mb)
        runs = {}
        if "tig" in peers:
            if needle:
                runs["tig"] = lambda: tig_run(repo, needle, [])
            else:
                first = subprocess.run(["git", "-C", repo, "status", "--porcelain", "-uall"],
                                       capture_output=True, text=True).stdout.split("\n")[0]
                runs["tig"] = lambda: tig_run(repo, os.path.basename(first[3:]), ["status"])
        if "gitk" in peers and screen == "Historial":
            runs["gitk"] = lambda: gitk_run(repo)
        for peer, run in runs.items():
            took = peer_time(peer, run)
            if took is not None:
                peer_times[peer].append(took)
    summary("launch → start screen", figures["start screen"], 150)
    summary("card → repository screen", figures["card → repository"])
    summary("card → %s rows" % screen, figures["card → rows"], rows_goal)
    summary("launch → %s rows" % screen, figures["launch → rows"])
    summary("memory settled (app + engine)", memory, 80, unit="MB")
    print("  the sidebar row's action was run %s times in the runs"
          % ", ".join("%d" % n for n in figures["presses"]), flush=True)
    for peer, values in peer_times.items():
        if values:
            summary("%s: launch → first rows" % peer, values,
                    reference=figures["launch → rows"])
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lumvane", required=True)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--history-repo", required=True)
    parser.add_argument("--changes-repo", required=True)
    parser.add_argument("--refs-repo",
                        help="a repository with many references (tags, an orphan branch)")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    peers = [p for p in ("tig", "gitk") if shutil.which(p)]
    if "gitk" in peers and not shutil.which("xwininfo"):
        peers.remove("gitk")
    for p in ("tig", "gitk"):
        if p not in peers:
            print("%s is not installed (or xwininfo is missing): its runs are skipped" % p)
    status = 0
    cases = [("History on 80,000 commits", args.history_repo, "Historial", "Historial")]
    if args.refs_repo:
        cases.append(("History on 80,000 commits, 1,000 tags and an orphan branch",
                      args.refs_repo, "Historial", "Historial"))
    cases.append(("Changes with 5,000 changed files", args.changes_repo, "Cambios",
                  "Archivos cambiados"))
    for title, repo, screen, list_name in cases:
        try:
            case(args, title, repo, screen, list_name, 250, peers)
        except Missed as missed:
            print("  not shown within %d s: %s" % (GUARD, missed), flush=True)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

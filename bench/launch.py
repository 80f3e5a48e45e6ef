#!/usr/bin/python3
"""Times the real lumvane as a user sees it, from outside the process: each run starts the app
fresh in a throw-away home whose engine already remembers one repository, and polls the
accessibility bus (AT-SPI) for what the screen shows.

Figures, per repository, from the moment just before the process is spawned:
- launch → start screen: the frame «Inicio» and the repository's card showing;
- card → rows: the card's action run as soon as it shows, then the sidebar row of the screen
  (its action, as soon as it shows), until that screen's list has rows: «Historial» on the
  80,000-commit repository, «Cambios» on the one with 5,000 changed files;
- launch → rows: the whole of it;
- memory settled after the rows show: resident memory of the app and its engine, from /proc.

When gitk or tig are installed, each run of Lumvane is followed by one of each on the same
repository (gitk: its window mapped, found with xwininfo; tig: in a pseudo-terminal, until the
first row's text is printed), and their figures are printed with their ratio to Lumvane's.

The polling itself asks the app's main thread for its accessible tree, so the figures include a
few milliseconds of that; the same poll runs for every figure.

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
from atspi_app import application, clean_env, register, showing  # noqa: E402

GUARD = 60  # seconds before a run is given up
POLL = 0.005  # seconds between two looks at the accessible tree
LISTS = (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
         pyatspi.ROLE_LIST_BOX)


class Missed(Exception):
    pass


def until(started, what, probe):
    """probe()'s first true answer, polled; raises Missed after GUARD seconds."""
    while time.perf_counter() - started < GUARD:
        try:
            found = probe()
        except Exception:  # a node that went away while looking
            found = None
        if found:
            return found
        time.sleep(POLL)
    raise Missed(what)


def descendant(root, test):
    try:
        return pyatspi.findDescendant(root, lambda node: node is not None and test(node))
    except Exception:
        return None


def with_rows(root, name):
    """The showing list named so, when it has at least one row."""
    node = descendant(root, lambda n: n.getRole() in LISTS and n.name == name and showing(n))
    if node is not None and node.childCount > 0:
        return node
    return None


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return found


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
    started = time.perf_counter()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        app = until(started, "the application on the bus", lambda: application(process.pid))
        frame = until(started, "frame «Inicio»", lambda: descendant(
            app, lambda n: n.getRole() == pyatspi.ROLE_FRAME and n.name == "Inicio"
            and showing(n)))
        card = until(started, "the card", lambda: descendant(
            frame, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
            and n.name.startswith(name + ", ") and showing(n)))
        shown = time.perf_counter()
        card.queryAction().doAction(0)
        row = until(started, "sidebar row «%s»" % screen, lambda: descendant(
            app, lambda n: n.getRole() == pyatspi.ROLE_RADIO_BUTTON
            and (n.name == screen or n.name.startswith(screen + " (")) and showing(n)))
        opened = time.perf_counter()
        # A row that shows while the repository's screen is still being set up can miss its
        # first action; it is run again, as a user clicks again, until the row is checked.
        pressed = [0.0]

        def listed():
            found = with_rows(app, list_name)
            if found:
                return found
            now = time.perf_counter()
            if now - pressed[0] >= 0.2 and not row.getState().contains(pyatspi.STATE_CHECKED):
                row.queryAction().doAction(0)
                pressed[0] = now
                presses[0] += 1
            return None
        presses = [0]
        until(started, "rows in «%s»" % list_name, listed)
        rows = time.perf_counter()
        memory = settled_memory(process.pid)
        return {"start screen": shown - started, "card → repository": opened - shown,
                "card → rows": rows - shown, "launch → rows": rows - started,
                "presses": presses[0]}, memory
    finally:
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


def gitk_run(repo):
    """gitk: from its start until its window is mapped on the X server."""
    title = "gitk: " + os.path.basename(repo)
    started = time.perf_counter()
    process = subprocess.Popen(["gitk"], cwd=repo, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        def mapped():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                  text=True).stdout
            return title in tree
        until(started, "gitk's window", mapped)
        return time.perf_counter() - started, rss_kib(process.pid) / 1024
    finally:
        stop(process)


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
        if "tig" in peers:
            if needle:
                peer_times["tig"].append(tig_run(repo, needle, [])[0])
            else:
                first = subprocess.run(["git", "-C", repo, "status", "--porcelain", "-uall"],
                                       capture_output=True, text=True).stdout.split("\n")[0]
                peer_times["tig"].append(tig_run(repo, os.path.basename(first[3:]),
                                                 ["status"])[0])
        if "gitk" in peers and screen == "Historial":
            peer_times["gitk"].append(gitk_run(repo)[0])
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
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    peers = [p for p in ("tig", "gitk") if shutil.which(p)]
    if "gitk" in peers and not shutil.which("xwininfo"):
        peers.remove("gitk")
    for p in ("tig", "gitk"):
        if p not in peers:
            print("%s is not installed (or xwininfo is missing): its runs are skipped" % p)
    status = 0
    for title, repo, screen, list_name in (
            ("History on 80,000 commits", args.history_repo, "Historial", "Historial"),
            ("Changes with 5,000 changed files", args.changes_repo, "Cambios",
             "Archivos cambiados")):
        try:
            case(args, title, repo, screen, list_name, 250, peers)
        except Missed as missed:
            print("  not shown within %d s: %s" % (GUARD, missed), flush=True)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times engine requests against the raw git commands doing the same reading.

The engine is driven through its JSON-RPC standard input and output; each
request is timed from writing its line to reading its response line. Each raw
git command is timed from its start to its exit. A shared machine slows
either side at random, so the minimum of several interleaved runs is what is
compared.
"""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

LOG_FORMAT = "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%D"
LARGE_FILE = "grande/largo.txt"
LONG_FILE = "datos/veinte.txt"
GIT_ENV = {"LC_ALL": "C", "LANG": "C", "GIT_OPTIONAL_LOCKS": "0", "GIT_PAGER": "cat"}


def fnv1a64(text):
    h = 0xCBF29CE484222325
    for b in text.encode():
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


class Engine:
    def __init__(self, binary, data_dir):
        self.proc = subprocess.Popen([binary, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.out = self.proc.stdout
        self.next_id = 0

    def timed_call(self, method, params):
        self.next_id += 1
        line = json.dumps({"jsonrpc": "2.0", "id": str(self.next_id), "method": method,
                           "params": params}).encode() + b"\n"
        start = time.perf_counter()
        self.proc.stdin.write(line)
        self.proc.stdin.flush()
        answer = self.out.readline()
        elapsed = time.perf_counter() - start
        return elapsed, json.loads(answer)

    def call(self, method, params):
        return self.timed_call(method, params)[1]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def timed_git(repo, args):
    env = dict(os.environ, **GIT_ENV)
    start = time.perf_counter()
    subprocess.run(["git"] + args, cwd=repo, env=env, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE, check=True)
    return time.perf_counter() - start


def register(binary, data_dir, repo):
    """The repository id, registered by "repo.open" or, before it exists, by hand."""
    engine = Engine(binary, data_dir)
    answer = engine.call("repo.open", {"path": repo})
    engine.close()
    if "result" in answer:
        return answer["result"]["id"], True
    repo_id = fnv1a64(repo)
    db = sqlite3.connect(os.path.join(data_dir, "lumvane.sqlite3"))
    with db:
        db.execute("INSERT OR REPLACE INTO repositories (id, path, name, last_opened) "
                   "VALUES (?, ?, ?, 0)", (repo_id, repo, os.path.basename(repo)))
    db.close()
    return repo_id, False


def edit_lines(repo, path, every):
    """Every `every`-th line of a tracked file changed in the working tree."""
    full = os.path.join(repo, path)
    lines = subprocess.run(["git", "show", "HEAD:" + path], cwd=repo, check=True,
                           stdout=subprocess.PIPE).stdout.decode().splitlines()
    for i in range(0, len(lines), every):
        lines[i] = lines[i] + " (editada)"
    with open(full, "w") as f:
        f.write("\n".join(lines) + "\n")


def rss_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def peak_memory(binary, data_dir, repo_id, runs=3):
    """The engine's peak resident memory while it answers the status of the
    100,000-file tree, with its resident memory before and the answer's size."""
    engine = Engine(binary, data_dir)
    engine.call("agent.hello", {})
    idle = rss_kib(engine.proc.pid, "VmRSS")
    # Resets the peak to the current size, so only the requests count.
    with open("/proc/%d/clear_refs" % engine.proc.pid, "w") as f:
        f.write("5")
    size = 0
    for _ in range(runs):
        engine.proc.stdin.write(json.dumps({"jsonrpc": "2.0", "id": "m", "method": "repo.status",
                                            "params": {"repositoryId": repo_id}}).encode()
                                + b"\n")
        engine.proc.stdin.flush()
        size = len(engine.out.readline())
    peak = rss_kib(engine.proc.pid, "VmHWM")
    engine.close()
    return idle * 1024, peak * 1024, size


def measure(engine, method, params, repo, git_args, runs):
    """Minimums of `runs` interleaved runs on each side, in milliseconds."""
    for _ in range(3):
        engine.timed_call(method, params)
        if git_args:
            timed_git(repo, git_args)
    ours, theirs = [], []
    for run in range(runs):
        # Alternate which side goes first, so neither always runs right
        # after the other.
        if run % 2 and git_args:
            theirs.append(timed_git(repo, git_args))
        ours.append(engine.timed_call(method, params)[0])
        if not run % 2 and git_args:
            theirs.append(timed_git(repo, git_args))
    return min(ours) * 1000, (min(theirs) * 1000 if theirs else None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--wide", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--only", help="run only the cases whose title contains this text")
    args = parser.parse_args()
    if args.runs < 9:
        sys.exit("at least 9 runs on each side")
    repo = os.path.realpath(args.repo)
    wide = os.path.realpath(args.wide)
    edit_lines(repo, LARGE_FILE, 100)
    commits = subprocess.run(["git", "rev-list", "--count", "HEAD"], cwd=repo, check=True,
                             stdout=subprocess.PIPE).stdout.decode().strip()
    files = subprocess.run(["git", "ls-files"], cwd=repo, check=True,
                           stdout=subprocess.PIPE).stdout.count(b"\n")
    print("Repository: %s (%s commits, %d files)" % (repo, commits, files))
    print("Wide tree: %s (100,000 untracked files)" % wide)
    print("Load average: %.1f (other work on the machine makes both sides slower and noisier)"
          % os.getloadavg()[0])
    print("Minimum of %d interleaved runs on each side." % args.runs)

    data_dir = tempfile.mkdtemp(prefix="lumvane-bench-")
    try:
        repo_id, opened = register(args.agent, data_dir, repo)
        wide_id, _ = register(args.agent, data_dir, wide)
        if not opened:
            print("note: repo.open is not in this engine yet; registered in its store directly")
        engine = Engine(args.agent, data_dir)
        diff_args = ["diff", "--no-color", "--no-ext-diff", "-U3", "-M", "--"]
        status_args = ["status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"]
        # The engine's own order: one revision topologically, every ref newest first.
        head_log_args = ["log", "-z", "--topo-order", LOG_FORMAT, "-n", "300", "--skip", "0"]
        all_log_args = ["log", "-z", "--date-order", LOG_FORMAT, "-n", "300", "--skip", "0"]
        # (title, method, params, repository, raw git arguments, goal, preparation)
        cases = [
            ("history.log 300, HEAD", "history.log", {"limit": 300}, repo, head_log_args + ["--"],
             1.2, None),
            ("history.log 300, all refs", "history.log", {"limit": 300, "all": True}, repo,
             all_log_args + ["--all", "--"], 1.1, None),
            ("repo.status", "repo.status", {}, repo, status_args, 1.1, None),
            ("repo.status, 100,000 untracked", "repo.status", {}, wide, status_args, 1.5, None),
            ("changes.diff, 100 edits", "changes.diff", {"path": LARGE_FILE}, repo,
             diff_args + [LARGE_FILE], 1.5, lambda: edit_lines(repo, LARGE_FILE, 100)),
            ("changes.diff, 20,000 lines, 1,000 edits", "changes.diff", {"path": LONG_FILE},
             wide, diff_args + [LONG_FILE], 1.3, lambda: edit_lines(wide, LONG_FILE, 20)),
            ("agent.hello round trip", "agent.hello", {}, None, None, None, None),
        ]
        print("%-40s %10s %10s %8s %6s" % ("case", "engine ms", "git ms", "ratio", "goal"))
        missed = 0
        for name, method, params, where, git_args, goal, prepare in cases:
            if args.only and args.only not in name:
                continue
            if prepare:
                prepare()
            if where == repo:
                params = dict(params, repositoryId=repo_id)
            elif where == wide:
                params = dict(params, repositoryId=wide_id)
            _, probe = engine.timed_call(method, params)
            if "error" in probe:
                if probe["error"]["code"] == -32601:
                    print("%-40s skipped: %s is not in this engine yet" % (name, method))
                    continue
                sys.exit("%s failed: %s" % (method, probe["error"]))
            a, b = measure(engine, method, params, where, git_args, args.runs)
            if b is None:
                print("%-40s %10.2f %10s %8s %6s" % (name, a, "-", "-", "< 1 ms"))
                missed += a >= 1.0
                continue
            ratio = a / b
            missed += ratio > goal
            print("%-40s %10.2f %10.2f %7.2fx %5.1fx%s" % (
                name, a, b, ratio, goal, "" if ratio <= goal else "  (over the goal)"))
        engine.close()
        if not args.only or "untracked" in args.only:
            idle, peak, size = peak_memory(args.agent, data_dir, wide_id)
            over = peak - idle > 3 * size
            missed += over
            print("repo.status, 100,000 untracked: answer %.1f MB, engine %.1f MB idle, "
                  "peak %.1f MB (%.1f MB over idle; goal at most 3x the answer: %.1f MB)%s" % (
                      size / 1e6, idle / 1e6, peak / 1e6, (peak - idle) / 1e6, 3 * size / 1e6,
                      "  (over the goal)" if over else ""))
        if missed:
            print("%d case(s) over their goal" % missed)
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    main()

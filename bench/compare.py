#!/usr/bin/env python3
"""Times engine requests against the raw git commands doing the same reading.

The engine is driven through its JSON-RPC standard input and output; each
request is timed from writing its line to reading its response line. Each raw
git command is timed from its start to its exit. Medians of interleaved runs.
"""
import argparse
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

LOG_FORMAT = "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%D"
LARGE_FILE = "grande/largo.txt"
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


def edit_large_file(repo, every):
    """Every `every`-th line of the large file changed in the working tree."""
    path = os.path.join(repo, LARGE_FILE)
    lines = subprocess.run(["git", "show", "HEAD:" + LARGE_FILE], cwd=repo, check=True,
                           stdout=subprocess.PIPE).stdout.decode().splitlines()
    for i in range(0, len(lines), every):
        lines[i] = lines[i] + " (editada)"
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--runs", type=int, default=31)
    args = parser.parse_args()
    repo = os.path.realpath(args.repo)
    edit_large_file(repo, 100)
    commits = subprocess.run(["git", "rev-list", "--count", "HEAD"], cwd=repo, check=True,
                             stdout=subprocess.PIPE).stdout.decode().strip()
    files = subprocess.run(["git", "ls-files"], cwd=repo, check=True,
                           stdout=subprocess.PIPE).stdout.count(b"\n")
    print("Repository: %s (%s commits, %d files)" % (repo, commits, files))
    print("Load average: %.1f (other work on the machine makes both sides slower and noisier)"
          % os.getloadavg()[0])

    data_dir = tempfile.mkdtemp(prefix="lumvane-bench-")
    try:
        repo_id, opened = register(args.agent, data_dir, repo)
        if not opened:
            print("note: repo.open is not in this engine yet; registered in its store directly")
        engine = Engine(args.agent, data_dir)
        diff_args = ["diff", "--", LARGE_FILE]
        # (title, method, params, raw git arguments, goal or None, preparation)
        cases = [
            ("history.log, 300 rows", "history.log", {"limit": 300},
             ["log", "-z", "--topo-order", LOG_FORMAT, "-n", "300", "--skip", "0", "--"], 1.5,
             None),
            ("repo.status", "repo.status", {}, ["status", "--porcelain=v2", "-z"], 1.2, None),
            ("changes.diff, 100 edits", "changes.diff", {"path": LARGE_FILE}, diff_args, 1.5,
             lambda: edit_large_file(repo, 100)),
            # Ten times the edits: the answer is dominated by encoding 8,000 diff lines.
            ("changes.diff, 1000 edits", "changes.diff", {"path": LARGE_FILE}, diff_args, None,
             lambda: edit_large_file(repo, 10)),
        ]
        print("%-32s %12s %12s %8s %6s" % ("case", "engine ms", "git ms", "ratio", "goal"))
        missed = 0
        for name, method, params, git_args, goal, prepare in cases:
            if prepare:
                prepare()
            params = dict(params, repositoryId=repo_id)
            _, probe = engine.timed_call(method, params)
            if "error" in probe:
                if probe["error"]["code"] == -32601:
                    print("%-32s skipped: %s is not in this engine yet" % (name, method))
                    continue
                sys.exit("%s failed: %s" % (method, probe["error"]))
            for _ in range(3):
                engine.timed_call(method, params)
                timed_git(repo, git_args)
            ours, theirs = [], []
            for run in range(args.runs):
                # Alternate which side goes first, so neither always runs
                # right after the other.
                if run % 2:
                    theirs.append(timed_git(repo, git_args))
                ours.append(engine.timed_call(method, params)[0])
                if not run % 2:
                    theirs.append(timed_git(repo, git_args))
            a, b = statistics.median(ours) * 1000, statistics.median(theirs) * 1000
            ratio = a / b
            if goal is None:
                print("%-32s %12.2f %12.2f %7.2fx %6s" % (name, a, b, ratio, "-"))
                continue
            missed += ratio > goal
            print("%-32s %12.2f %12.2f %7.2fx %5.1fx%s" % (
                name, a, b, ratio, goal, "" if ratio <= goal else "  (over the goal)"))
        engine.close()
        if missed:
            print("%d case(s) over their goal" % missed)
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    main()

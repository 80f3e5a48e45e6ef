#!/usr/bin/env python3
"""Times the engine's host rather than git: how fast a request is answered
while many others run, and how soon a fresh engine answers its first line.

- "agent.hello" round trip while 1,000 "history.log" requests, sent just
  before it, are still running (goal: under 100 ms);
- start-to-first-answer: a fresh engine process started, "agent.hello"
  written, its answer read (goal: under 20 ms).

Uses a small repository of its own, so the figures show the host, not git.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

BEHIND = 1000


def make_repo(folder, commits=300):
    subprocess.run(["git", "init", "-q", "-b", "main", folder], check=True)
    stream = []
    for i in range(1, commits + 1):
        msg = "c%d" % i
        stream.append("commit refs/heads/main\ncommitter Ana <ana@example.com> %d +0000\n"
                      "data %d\n%s\n\n" % (1700000000 + i, len(msg), msg))
    subprocess.run(["git", "fast-import", "--quiet"], cwd=folder, check=True,
                   input="".join(stream).encode())


class Engine:
    def __init__(self, binary, data_dir):
        self.proc = subprocess.Popen([binary, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)

    def send(self, message):
        self.proc.stdin.write(json.dumps(dict(message, jsonrpc="2.0")).encode() + b"\n")
        self.proc.stdin.flush()

    def answer(self):
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def hello_behind_logs(binary, data_dir, repo_id):
    engine = Engine(binary, data_dir)
    lines = b"".join(json.dumps({"jsonrpc": "2.0", "id": "h%d" % i, "method": "history.log",
                                 "params": {"repositoryId": repo_id, "limit": 100}}).encode()
                     + b"\n" for i in range(BEHIND))
    engine.proc.stdin.write(lines)
    engine.proc.stdin.flush()
    start = time.perf_counter()
    engine.send({"id": "hello", "method": "agent.hello"})
    pending = BEHIND
    elapsed = None
    while elapsed is None or pending:
        answer = engine.answer()
        if answer.get("id") == "hello":
            elapsed = time.perf_counter() - start
        else:
            pending -= 1
    engine.close()
    return elapsed


def first_answer(binary, data_dir):
    start = time.perf_counter()
    engine = Engine(binary, data_dir)
    engine.send({"id": 1, "method": "agent.hello"})
    engine.answer()
    elapsed = time.perf_counter() - start
    engine.close()
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="lumvane-bench-host-")
    try:
        repo = os.path.join(work, "repo")
        data_dir = os.path.join(work, "data")
        make_repo(repo)
        engine = Engine(args.agent, data_dir)
        engine.send({"id": 1, "method": "repo.open", "params": {"path": repo}})
        repo_id = engine.answer()["result"]["id"]
        engine.close()

        rows = [
            ("agent.hello behind %d history.log" % BEHIND,
             [hello_behind_logs(args.agent, data_dir, repo_id) for _ in range(args.runs)], 100),
            ("start to first answer",
             [first_answer(args.agent, data_dir) for _ in range(args.runs * 4 + 1)], 20),
        ]
        print("%-40s %12s %8s" % ("host case", "median ms", "goal ms"))
        for name, times, goal in rows:
            ms = statistics.median(times) * 1000
            print("%-40s %12.2f %8d%s" % (name, ms, goal, "" if ms < goal else "  (over the goal)"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

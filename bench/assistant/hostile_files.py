#!/usr/bin/env python3
"""The engine's memory while it lists and opens a session whose transcript holds
one record of 200 MB on a single line, beside a pipe and a link to it named
like transcripts: "claude.sessions" then "claude.open" of that session.

Prints the engine's peak resident memory (goal: under 50 MB) and what it
still holds afterwards, and how long each request took. Everything is made in
a temporary folder, removed at the end.
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

SESSION = "5f0c1c1e-0000-4000-8000-00000000beef"
GIANT_MB = 200


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Engine:
    def __init__(self, binary, data_dir, env):
        self.proc = subprocess.Popen([binary, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env)
        self.next = 0

    def call(self, method, params):
        self.next += 1
        self.proc.stdin.write(json.dumps({"jsonrpc": "2.0", "id": self.next, "method": method,
                                          "params": params}).encode() + b"\n")
        self.proc.stdin.flush()
        while True:
            answer = json.loads(self.proc.stdout.readline())
            if answer.get("id") == self.next:
                return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.read()
        return self.proc.wait(timeout=60)


def write_transcript(path, cwd):
    def line(record):
        return json.dumps(record, separators=(",", ":")) + "\n"
    with open(path, "w") as f:
        f.write(line({"type": "user", "uuid": "u1", "cwd": cwd,
                      "message": {"role": "user", "content": "hola"}}))
        f.write(line({"type": "assistant", "uuid": "a1", "cwd": cwd,
                      "message": {"role": "assistant",
                                  "content": [{"type": "text", "text": "listo"}]}}))
        f.write('{"type":"assistant","uuid":"a2","message":{"role":"assistant",'
                '"content":[{"type":"text","text":"')
        piece = "x" * (1 << 20)
        for _ in range(GIANT_MB):
            f.write(piece)
        f.write('"}]}}\n')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--claude", required=True)
    args = parser.parse_args()
    top = tempfile.mkdtemp(prefix="lumvane-hostile-")
    try:
        home = os.path.join(top, "casa")
        repo = os.path.join(top, "repo")
        subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True)
        project = os.path.join(home, ".claude", "projects", "-repo")
        os.makedirs(project)
        write_transcript(os.path.join(project, SESSION + ".jsonl"), repo)
        os.mkfifo(os.path.join(project, "tubo.jsonl"))
        os.symlink(os.path.join(project, "tubo.jsonl"), os.path.join(project, "enlace.jsonl"))
        env = dict(os.environ, HOME=home, GIT_CONFIG_NOSYSTEM="1",
                   GIT_CONFIG_GLOBAL=os.path.join(home, ".gitconfig"))
        engine = Engine(args.agent, os.path.join(top, "datos"), env)
        pid = engine.proc.pid
        engine.call("claude.setPath", {"path": os.path.abspath(args.claude)})
        repo_id = engine.call("repo.open", {"path": repo})["result"]["id"]
        before = status_kib(pid, "VmHWM")
        started = time.monotonic()
        sessions = engine.call("claude.sessions", {"repositoryId": repo_id})
        listed = time.monotonic() - started
        started = time.monotonic()
        opened = engine.call("claude.open", {"repositoryId": repo_id, "sessionId": SESSION})
        open_time = time.monotonic() - started
        peak = status_kib(pid, "VmHWM")
        kept = status_kib(pid, "VmRSS")
        print("claude.sessions: %d session(s) in %.2f s; claude.open: %s in %.2f s" % (
            len(sessions.get("result", {}).get("sessions", [])), listed,
            "answered" if "result" in opened else opened.get("error"), open_time))
        print("peak resident memory: %.1f MB before the requests, %.1f MB after "
              "(goal: under 50 MB); %.1f MB kept" % (before / 1024, peak / 1024, kept / 1024))
        started = time.monotonic()
        engine.close()
        print("exit after end of input: %.2f s" % (time.monotonic() - started))
        return 0 if peak < 50 * 1024 else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())

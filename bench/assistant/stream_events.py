#!/usr/bin/env python3
"""Counts the "claude.event" notifications the engine writes for one long reply.

The scripted fake of the assistant's service streams a reply of 10,000 lines,
one text delta per line and no pause between them, to the pinned claude
program that the real engine runs. Every change of the chat wakes the engine's
watcher, which coalesces what happens within its pause into one notification:
the count shows that coalescing (goal: fewer than 200), the duration the turn
as the app sees it, from the send to the event that shows it ended.

Sealed like the tests: a temporary home folder, git configuration and data
folder, and the fake on 127.0.0.1.
"""
import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

LINES = 10_000
GOAL = 200
SCENARIO = "respuesta-larga"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FAKE = os.path.join(ROOT, "agent", "tests", "fakes", "claude_service.py")
# Nothing that a healthy turn needs comes near this.
TIMEOUT_S = 300


def write_scenario(folder):
    text = "".join("Línea %d de la respuesta larga.\n" % i for i in range(1, LINES + 1))
    scenario = {"steps": [{"blocks": [{"type": "text", "text": text, "deltas": LINES}]}]}
    with open(os.path.join(folder, SCENARIO + ".json"), "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)


class Engine:
    def __init__(self, binary, data_dir, env):
        self.proc = subprocess.Popen([binary, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env)
        self.next_id = 0
        self.buffer = b""

    def send(self, method, params):
        self.next_id += 1
        line = json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method,
                           "params": params})
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        return self.next_id

    def line(self, deadline):
        """The next line the engine writes, parsed; None at the deadline."""
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def call(self, method, params, on_event=None):
        wanted = self.send(method, params)
        deadline = time.monotonic() + TIMEOUT_S
        while True:
            message = self.line(deadline)
            if message is None:
                sys.exit("the engine did not answer " + method)
            if message.get("id") == wanted:
                if "error" in message:
                    sys.exit(method + " failed: " + json.dumps(message["error"]))
                return message["result"]
            if on_event and message.get("method") == "claude.event":
                on_event(message["params"])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--claude", default=os.path.join(ROOT, "tools", "claude", "node_modules",
                                                         ".bin", "claude"))
    args = parser.parse_args()
    if not os.path.exists(args.claude):
        sys.exit(args.claude + " is missing: run scripts/install-deps.sh")

    work = tempfile.mkdtemp(prefix="lumvane-bench-events-")
    fake = engine = None
    try:
        home, repo, scenarios = (os.path.join(work, n) for n in ("casa", "repo", "escenarios"))
        for folder in (home, scenarios):
            os.makedirs(folder)
        subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True)
        write_scenario(scenarios)
        fake = subprocess.Popen([sys.executable, FAKE, "listo", os.devnull, scenarios],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = fake.stdout.readline().strip()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "GIT_CONFIG_GLOBAL": os.path.join(home, ".gitconfig"), "GIT_CONFIG_NOSYSTEM": "1",
               "ANTHROPIC_API_KEY": "sk-test", "ANTHROPIC_BASE_URL": "http://127.0.0.1:" + port,
               "DISABLE_AUTOUPDATER": "1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"}
        engine = Engine(args.agent, os.path.join(work, "datos"), env)
        repo_id = engine.call("repo.open", {"path": repo})["id"]
        engine.call("claude.setPath", {"path": args.claude})
        chat = engine.call("claude.open", {"repositoryId": repo_id})["chatId"]

        events = []

        def keep(event):
            if event.get("chatId") == chat:
                events.append(event)

        start = time.monotonic()
        engine.call("claude.send", {"chatId": chat, "text": "[escenario:%s] escribe" % SCENARIO},
                    keep)
        # The turn ends with the first idle state after a working one.
        worked = any(e["state"]["running"] for e in events)
        deadline = start + TIMEOUT_S
        while True:
            message = engine.line(deadline)
            if message is None:
                sys.exit("the turn did not end; %d events so far" % len(events))
            if message.get("method") != "claude.event" or message["params"]["chatId"] != chat:
                continue
            events.append(message["params"])
            state = events[-1]["state"]
            worked = worked or state["running"]
            if worked and not state["running"] and state["activity"] == "idle":
                break
        elapsed_ms = (time.monotonic() - start) * 1000
        reply = [it for e in events for it in e.get("items", {}).get("items", [])
                 if it.get("kind") == "assistant"]
        # The app's item is clipped; its start shows that the reply arrived.
        if not reply or not reply[-1]["text"].startswith("Línea 1 de"):
            sys.exit("the reply did not arrive")
        print("%-40s %12s %8s" % ("assistant reply of %d lines" % LINES, "events", "goal"))
        print("%-40s %12d %8s%s" % ("claude.event notifications", len(events), "< %d" % GOAL,
                                    "" if len(events) < GOAL else "  (over the goal)"))
        print("%-40s %12.0f" % ("turn duration ms", elapsed_ms))
    finally:
        if engine:
            engine.close()
        if fake:
            fake.stdin.close()
            fake.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

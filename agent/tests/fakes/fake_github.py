#!/usr/bin/env python3
"""A stand-in for GitHub on 127.0.0.1: the device sign-in on the web paths and
the REST paths under "/api".

Arguments: the scenario (a JSON file), the folder where created repositories
go as <login>/<name>.git, and the log file, which receives each request as one
JSON line (with a monotonic time "t") before it is answered.

Scenario keys (all optional):
  "tokens":     {token: login} accepted by the REST paths.
  "routes":     {"METHOD /path": [answer, ...]}; each request takes the next
                answer, the last one repeats. An answer has "status" with "json"
                or "raw" (a text body); "gate": a file that must exist before
                the answer is given; without "status" the default behaviour
                answers after the gate.
  "clone_base": prefix of clone addresses ("https://github.com/"); without
                it the clone address is the bare repository's own path.
  "existing":   ["login/name", ...] repositories that exist from the start.
"""
import json
import os
import subprocess
import sys
import threading
import time

from loopback import Handler, serve

SCENARIO, REPOS, LOG = sys.argv[1], sys.argv[2], sys.argv[3]

with open(SCENARIO, encoding="utf-8") as f:
    scenario = json.load(f)
routes = {k: list(v) for k, v in scenario.get("routes", {}).items()}
tokens = scenario.get("tokens", {})
routes_lock = threading.Lock()


def next_answer(key):
    with routes_lock:
        queue = routes.get(key)
        if not queue:
            return None
        return queue.pop(0) if len(queue) > 1 else queue[0]


def bare_path(login, name):
    return os.path.join(REPOS, login, name + ".git")


def make_bare(login, name):
    path = bare_path(login, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", path], check=True)
    return path


for full in scenario.get("existing", []):
    owner, repo = full.split("/", 1)
    make_bare(owner, repo)


class GithubHandler(Handler):
    log_path = LOG

    def login(self):
        auth = self.headers.get("Authorization", "")
        return tokens.get(auth[len("Bearer "):]) if auth.startswith("Bearer ") else None

    def create(self, login, body):
        name = json.loads(body or "{}").get("name", "")
        if os.path.exists(bare_path(login, name)):
            return self.send_json(422, {
                "message": "Repository creation failed.",
                "errors": [{"resource": "Repository", "code": "custom", "field": "name",
                            "message": "name already exists on this account"}],
            })
        path = make_bare(login, name)
        base = scenario.get("clone_base")
        return self.send_json(201, {
            "html_url": "https://github.example/" + login + "/" + name,
            "clone_url": base + login + "/" + name + ".git" if base else path,
        })

    def default(self, key, body):
        if key == "POST /login/device/code":
            return self.send_json(200, {
                "device_code": "dev-code-1",
                "user_code": "WDJB-MJHT",
                "verification_uri": "https://github.example/login/device",
                "expires_in": 900,
                "interval": 0,
            })
        if key == "POST /login/oauth/access_token":
            return self.send_json(200, {"error": "authorization_pending"})
        if key not in ("GET /api/user", "POST /api/user/repos"):
            return self.send_json(404, {"message": "Not Found"})
        login = self.login()
        if login is None:
            return self.send_json(401, {"message": "Bad credentials"})
        if key == "GET /api/user":
            return self.send_json(200, {"login": login, "id": 1})
        return self.create(login, body)

    def handle_any(self):
        body = self.read_body().decode("utf-8", "replace")
        key = self.command + " " + self.path
        self.record({
            "t": time.monotonic(),
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body,
        })
        answer = next_answer(key)
        if answer and "gate" in answer:
            deadline = time.monotonic() + 60
            while not os.path.exists(answer["gate"]) and time.monotonic() < deadline:
                time.sleep(0.01)
        if not answer or "status" not in answer:
            return self.default(key, body)
        if "raw" in answer:
            return self.send_bytes(answer["status"], answer["raw"].encode())
        return self.send_json(answer["status"], answer.get("json"))

    do_GET = handle_any
    do_POST = handle_any


serve(GithubHandler)

#!/usr/bin/env python3
"""A stand-in for GitHub on 127.0.0.1: the device sign-in on the web paths and
the REST paths under "/api". Prints its port on the first line of output.

Environment:
  FAKE_GITHUB_SCENARIO  the scenario, a JSON file (required)
  FAKE_GITHUB_REPOS     folder where created repositories go, as
                        <login>/<name>.git (required)
  FAKE_LOG              file receiving one JSON line per request (required)

Scenario keys (all optional):
  "tokens":     {token: login} accepted by the REST paths.
  "routes":     {"METHOD /path": [answer, ...]}; each request takes the next
                answer, the last one repeats. An answer has "status" with "json"
                or "raw" (a text body); "gate": a file that must exist before
                the answer is given; without "status" the default behaviour
                answers after the gate.
  "clone_base": prefix of clone addresses ("http://127.0.0.1:N/"); without
                it the clone address is the bare repository's own path.
  "existing":   ["login/name", ...] repositories that exist from the start.
Each request is appended to the log as one JSON line before it is answered.
"""

import json
import os
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCENARIO = os.environ["FAKE_GITHUB_SCENARIO"]
REPOS = os.environ["FAKE_GITHUB_REPOS"]
LOG = os.environ["FAKE_LOG"]

with open(SCENARIO, encoding="utf-8") as f:
    scenario = json.load(f)
routes = {k: list(v) for k, v in scenario.get("routes", {}).items()}
tokens = scenario.get("tokens", {})
lock = threading.Lock()


def next_answer(key):
    with lock:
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


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def reply(self, status, payload=None, raw=None):
        data = raw.encode() if raw is not None else json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def login(self):
        auth = self.headers.get("Authorization", "")
        return tokens.get(auth[len("Bearer "):]) if auth.startswith("Bearer ") else None

    def default(self, key, body):
        if key == "POST /login/device/code":
            return self.reply(200, {
                "device_code": "dev-code-1",
                "user_code": "WDJB-MJHT",
                "verification_uri": "https://github.example/login/device",
                "expires_in": 900,
                "interval": 0,
            })
        if key == "POST /login/oauth/access_token":
            return self.reply(200, {"error": "authorization_pending"})
        login = self.login()
        if key in ("GET /api/user", "POST /api/user/repos") and login is None:
            return self.reply(401, {"message": "Bad credentials"})
        if key == "GET /api/user":
            return self.reply(200, {"login": login, "id": 1})
        if key == "POST /api/user/repos":
            request = json.loads(body or "{}")
            name = request.get("name", "")
            if os.path.exists(bare_path(login, name)):
                return self.reply(422, {
                    "message": "Repository creation failed.",
                    "errors": [{"resource": "Repository", "code": "custom", "field": "name",
                                "message": "name already exists on this account"}],
                })
            path = make_bare(login, name)
            base = scenario.get("clone_base")
            clone = base + login + "/" + name + ".git" if base else path
            return self.reply(201, {
                "html_url": "https://github.example/" + login + "/" + name,
                "clone_url": clone,
            })
        return self.reply(404, {"message": "Not Found"})

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        key = self.command + " " + self.path
        entry = {
            "t": time.monotonic(),
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body,
        }
        with lock, open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
        answer = next_answer(key)
        if answer and "gate" in answer:
            deadline = time.monotonic() + 60
            while not os.path.exists(answer["gate"]) and time.monotonic() < deadline:
                time.sleep(0.01)
        if not answer or "status" not in answer:
            return self.default(key, body)
        if "raw" in answer:
            return self.reply(answer["status"], raw=answer["raw"])
        return self.reply(answer["status"], answer.get("json"))

    do_GET = handle_any
    do_POST = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()

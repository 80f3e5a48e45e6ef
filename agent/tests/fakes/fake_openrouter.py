#!/usr/bin/env python3
"""A stand-in for OpenRouter's sign-in on 127.0.0.1.

Arguments: the scenario (a JSON file) and the log file, which receives each
request as one JSON line before it is answered.

  GET  /auth              logs its query and redirects to its "callback_url"
                          with "?code=" and the scenario's "code" (no code at
                          all when "code" is null).
  POST /api/v1/auth/keys  logs the JSON body and answers with the next of the
                          scenario's "keys" answers (the last one repeats):
                          {"status": n, "json": value} or {"status": n,
                          "raw": text}.
"""
import json
import sys
import threading
import urllib.parse

from loopback import Handler, serve

SCENARIO, LOG = sys.argv[1], sys.argv[2]
with open(SCENARIO, encoding="utf-8") as f:
    scenario = json.load(f)
answers = list(scenario.get("keys", [{"status": 200, "json": {"key": "sk-or-v1-prueba"}}]))
lock = threading.Lock()


def next_answer():
    with lock:
        return answers.pop(0) if len(answers) > 1 else answers[0]


class OpenRouter(Handler):
    log_path = LOG

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/auth":
            self.send_bytes(404, b"")
            return
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        self.record({"path": url.path, "rawQuery": url.query, "query": query})
        target = query.get("callback_url", "")
        code = scenario.get("code", "K")
        if code is not None:
            target += "?code=" + urllib.parse.quote(code, safe="")
        try:
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        except OSError:
            pass

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        raw = self.read_body()
        try:
            body = json.loads(raw)
        except ValueError:
            body = raw.decode("utf-8", "replace")
        self.record({"path": url.path, "body": body,
                     "contentType": self.headers.get("Content-Type")})
        if url.path != "/api/v1/auth/keys":
            self.send_bytes(404, b"")
            return
        answer = next_answer()
        if "raw" in answer:
            self.send_bytes(answer["status"], answer["raw"].encode())
        else:
            self.send_json(answer["status"], answer.get("json"))


serve(OpenRouter)

#!/usr/bin/env python3
"""A stand-in for an OpenAI-compatible chat-completions service on 127.0.0.1.

The request's "model" chooses the answer (see answer()). Every request is
appended to the log file given as the first argument, as one JSON line with
its method, path, headers and raw body.
"""
import json
import sys
import time

from loopback import Handler, serve


def completion(content):
    return {"id": "chatcmpl-fake", "object": "chat.completion",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                         "finish_reason": "stop"}]}


def error_body(message):
    return json.dumps({"error": {"message": message, "type": "fake"}}).encode()


def answer(model, key):
    """(status, body bytes, delay in seconds) for one model name."""
    if model == "unauthorized":
        return 401, error_body("bad key"), 0
    if model == "payment":
        return 402, error_body("no credit"), 0
    if model == "rate-limited":
        return 429, error_body("slow down"), 0
    if model == "broken":
        return 500, error_body("el modelo se cayó"), 0
    if model == "echo-key":
        return 400, error_body("Incorrect API key provided: " + key), 0
    if model == "unavailable":
        return 503, b"<html>Service Unavailable</html>", 0
    if model == "malformed":
        return 200, b"{\"choices\": [", 0
    if model == "no-choices":
        return 200, json.dumps({"choices": []}).encode(), 0
    if model == "null-content":
        return 200, json.dumps(completion(None)).encode(), 0
    if model == "slow":
        return 200, json.dumps(completion("tarde")).encode(), 5
    return 200, json.dumps(completion("  Respuesta del servicio.  ")).encode(), 0


class ChatHandler(Handler):
    log_path = sys.argv[1] if len(sys.argv) > 1 else None

    def do_POST(self):
        raw = self.read_body()
        self.record({"method": "POST", "path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": raw.decode("utf-8", "replace")})
        try:
            model = json.loads(raw).get("model", "")
        except ValueError:
            model = ""
        auth = self.headers.get("Authorization", "")
        key = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        status, body, delay = answer(model, key)
        if delay:
            time.sleep(delay)
        self.send_bytes(status, body)


if __name__ == "__main__":
    serve(ChatHandler)

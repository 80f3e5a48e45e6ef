#!/usr/bin/env python3
"""A stand-in for an OpenAI-compatible chat-completions service on 127.0.0.1.

The request's "model" chooses the answer (see ANSWERS). Every request is
appended to the log file given as the first argument, as one JSON line with
its method, path, headers and raw body. Prints the port, then serves until
its standard input closes.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = sys.argv[1] if len(sys.argv) > 1 else None
LOG_LOCK = threading.Lock()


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


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        if LOG:
            entry = {"method": "POST", "path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": raw.decode("utf-8", "replace")}
            with LOG_LOCK, open(LOG, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
        try:
            model = json.loads(raw).get("model", "")
        except ValueError:
            model = ""
        auth = self.headers.get("Authorization", "")
        key = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        status, body, delay = answer(model, key)
        if delay:
            time.sleep(delay)
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()

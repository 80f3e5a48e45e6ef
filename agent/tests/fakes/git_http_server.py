#!/usr/bin/env python3
"""A loopback smart-HTTP git server for the engine's tests.

It serves the bare repositories under FAKE_GIT_ROOT through `git http-backend`
and binds 127.0.0.1 on an ephemeral port, which it prints as its first line.

Environment:
  FAKE_GIT_ROOT     folder holding the repositories (required)
  FAKE_GIT_USER, FAKE_GIT_TOKEN
                    when both are set, every request must carry them as HTTP
                    Basic credentials, else it gets 401
  FAKE_TLS_DIR      when set, the server also acts as an HTTP proxy for
                    "github.com:443": it answers CONNECT and speaks TLS with a
                    certificate for github.com signed by a fresh test authority,
                    whose certificate it writes there as "ca.pem"
  FAKE_CHUNK_DELAY  seconds to wait between 8 KiB pieces of every answer
  FAKE_LOG          file receiving one JSON line per request

Each log line says how the request authenticated and which processes, if any,
had the token on their command line while the request was being served.
"""

import base64
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

ROOT = os.environ["FAKE_GIT_ROOT"]
USER = os.environ.get("FAKE_GIT_USER")
TOKEN = os.environ.get("FAKE_GIT_TOKEN")
TLS_DIR = os.environ.get("FAKE_TLS_DIR")
CHUNK_DELAY = float(os.environ.get("FAKE_CHUNK_DELAY", "0"))
LOG = os.environ.get("FAKE_LOG")
LOG_LOCK = threading.Lock()
CHUNK = 8192


def make_tls_context(folder):
    """A test authority and a github.com certificate it signed."""

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Lumvane test authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
            "-out", "server.csr", "-subj", "/CN=github.com")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:github.com\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-out", "server.pem", "-extfile", "server.ext")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"),
                            os.path.join(folder, "server.key"))
    return context


TLS = make_tls_context(TLS_DIR) if TLS_DIR else None


def processes_showing_token():
    """Every process whose command line holds the token."""
    if not TOKEN:
        return []
    found = []
    needle = TOKEN.encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if needle in cmdline:
            found.append(cmdline.replace(b"\0", b" ").decode(errors="replace"))
    return found


def log(record):
    if not LOG:
        return
    with LOG_LOCK, open(LOG, "a") as f:
        f.write(json.dumps(record) + "\n")


class SocketWriter:
    """Unbuffered writes that always send everything (also over TLS)."""

    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)
        return len(data)

    def flush(self):
        pass

    def close(self):
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        if TLS is None or self.path != "github.com:443":
            self.send_error(403)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        tls = TLS.wrap_socket(self.connection, server_side=True)
        self.connection = tls
        self.rfile = tls.makefile("rb")
        self.wfile = SocketWriter(tls)
        self.close_connection = False

    def do_GET(self):
        self.serve_git(b"")

    def do_POST(self):
        self.serve_git(self.read_body())

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def authentication(self):
        if not (USER and TOKEN):
            return "open"
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return "missing"
        try:
            given = base64.b64decode(header[6:]).decode()
        except ValueError:
            return "wrong"
        user, _, token = given.partition(":")
        # Logins are case-insensitive on GitHub; the token is not.
        return "ok" if user.lower() == USER.lower() and token == TOKEN else "wrong"

    def serve_git(self, body):
        auth = self.authentication()
        log({"method": self.command, "path": self.path, "auth": auth,
             "tokenInPath": bool(TOKEN) and TOKEN in self.path,
             "tokenInCommandLines": processes_showing_token()})
        if auth in ("missing", "wrong"):
            self.answer(401, [("WWW-Authenticate", 'Basic realm="fake"')], b"")
            return
        path, _, query = self.path.partition("?")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_PROJECT_ROOT": ROOT,
            "GIT_HTTP_EXPORT_ALL": "1",
            "REQUEST_METHOD": self.command,
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_ADDR": "127.0.0.1",
            "REMOTE_USER": USER or "anonymous",
            "GIT_CONFIG_NOSYSTEM": "1",
            "HOME": ROOT,
        }
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        result = subprocess.run(["git", "http-backend"], input=body, env=env,
                                capture_output=True)
        head, _, content = result.stdout.partition(b"\r\n\r\n")
        status = 200
        headers = []
        for line in head.decode(errors="replace").split("\r\n"):
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.answer(status, headers, content)

    def answer(self, status, headers, content):
        try:
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            for start in range(0, len(content), CHUNK):
                if CHUNK_DELAY:
                    time.sleep(CHUNK_DELAY)
                self.wfile.write(content[start:start + CHUNK])
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A smart-HTTP git server on 127.0.0.1 for the engine's tests.

Serves the bare repositories under ROOT through `git http-backend`.

Arguments:
  ROOT               folder holding the repositories
  --log FILE         receives one JSON line per request (see serve_git)
  --tls-dir DIR      also act as an HTTP proxy for "github.com:443": answer
                     CONNECT and speak TLS with a certificate for github.com
                     signed by a fresh test authority, written as DIR/ca.pem
  --chunk-delay S    wait S seconds before each 8 KiB piece of every answer
  --redirect FROM=TO a request whose path starts with FROM is answered 301,
                     before any authentication, sent to the path with FROM
                     replaced by TO on this server's own plain address (another
                     host than github.com; reached through the proxy too)
Environment (kept off the command line, which the server inspects):
  FAKE_GIT_USER, FAKE_GIT_TOKEN
                     when both are set, every request must carry them as HTTP
                     Basic credentials (the user compared without case), else 401
"""
import argparse
import base64
import os
import ssl
import subprocess
import time
from urllib.parse import urlsplit

from loopback import Handler, serve

USER = os.environ.get("FAKE_GIT_USER")
TOKEN = os.environ.get("FAKE_GIT_TOKEN")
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


def processes_showing_token():
    """The command line of every process that holds the token in it."""
    if not TOKEN:
        return []
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if TOKEN.encode() in cmdline:
            found.append(cmdline.replace(b"\0", b" ").decode(errors="replace"))
    return found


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


class GitHandler(Handler):
    root = None
    tls = None
    chunk_delay = 0.0
    redirects = []
    tunnel_host = None

    def do_CONNECT(self):
        if self.tls is None or self.path != "github.com:443":
            self.send_bytes(403, b"")
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.tunnel_host = "github.com"
        tls = self.tls.wrap_socket(self.connection, server_side=True)
        self.connection = tls
        self.rfile = tls.makefile("rb")
        self.wfile = SocketWriter(tls)
        self.close_connection = False

    def do_GET(self):
        self.serve_git(b"")

    def do_POST(self):
        self.serve_git(self.read_body())

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() != "chunked":
            return super().read_body()
        body = b""
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip(), 16)
            if size == 0:
                while self.rfile.readline().strip():
                    pass
                return body
            body += self.rfile.read(size)
            self.rfile.readline()

    def authentication(self):
        if not (USER and TOKEN):
            return "open"
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return "missing"
        try:
            user, _, token = base64.b64decode(header[6:]).decode().partition(":")
        except ValueError:
            return "wrong"
        # Logins are case-insensitive on GitHub; the token is not.
        return "ok" if user.lower() == USER.lower() and token == TOKEN else "wrong"

    def target(self):
        """The host and the path with query of this request: inside the
        tunnel the host is github.com; a proxied plain request names its own."""
        if self.tunnel_host:
            return self.tunnel_host, self.path
        parts = urlsplit(self.path)
        if not parts.scheme:
            return self.headers.get("Host", ""), self.path
        return parts.netloc, parts.path + ("?" + parts.query if parts.query else "")

    def redirected(self, target):
        for source, destination in self.redirects:
            if target.startswith(source):
                port = self.server.server_address[1]
                return f"http://127.0.0.1:{port}{destination}{target[len(source):]}"
        return None

    def serve_git(self, body):
        auth = self.authentication()
        host, target = self.target()
        self.record({"method": self.command, "host": host, "path": target, "auth": auth,
                     "tls": self.tunnel_host is not None,
                     "tokenInPath": bool(TOKEN) and TOKEN in self.path,
                     "tokenInCommandLines": processes_showing_token()})
        location = self.redirected(target)
        if location:
            self.answer(301, [("Location", location)], b"")
            return
        if auth in ("missing", "wrong"):
            self.answer(401, [("WWW-Authenticate", 'Basic realm="fake"')], b"")
            return
        path, _, query = target.partition("?")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.root,
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_PROJECT_ROOT": self.root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "REQUEST_METHOD": self.command,
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_ADDR": "127.0.0.1",
            "REMOTE_USER": USER or "anonymous",
        }
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        result = subprocess.run(["git", "http-backend"], input=body, env=env,
                                capture_output=True)
        head, _, content = result.stdout.partition(b"\r\n\r\n")
        status, headers = 200, []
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
                if self.chunk_delay:
                    time.sleep(self.chunk_delay)
                self.wfile.write(content[start:start + CHUNK])
        except (OSError, ssl.SSLError):
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--log")
    parser.add_argument("--tls-dir")
    parser.add_argument("--chunk-delay", type=float, default=0.0)
    parser.add_argument("--redirect", action="append", default=[])
    args = parser.parse_args()
    GitHandler.redirects = [tuple(r.split("=", 1)) for r in args.redirect]
    GitHandler.root = args.root
    GitHandler.log_path = args.log
    GitHandler.tls = make_tls_context(args.tls_dir) if args.tls_dir else None
    GitHandler.chunk_delay = args.chunk_delay
    serve(GitHandler)


if __name__ == "__main__":
    main()

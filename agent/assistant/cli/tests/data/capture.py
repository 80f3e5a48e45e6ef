#!/usr/bin/env python3
"""Records what the pinned claude program prints in stream-json mode for one
plain text turn, against the fake of its service on 127.0.0.1.

Usage: capture.py <output.jsonl> [prompt] [reply]

It starts agent/tests/fakes/claude_service.py (which answers every message
with the reply), then runs tools/claude/node_modules/.bin/claude with the
runner's command line and --permission-mode manual, in a temporary HOME and
project folder, with an environment that holds only what the run needs and
sends the program nowhere but the fake. The prompt goes in as one user line
on standard input, which is closed once the turn's "result" arrives.
Standard output is written as it came; every line is a JSON record.
"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), *[".."] * 5))
CLAUDE = os.path.join(ROOT, "tools", "claude", "node_modules", ".bin", "claude")
FAKE = os.path.join(ROOT, "agent", "tests", "fakes", "claude_service.py")


def main():
    out_path = sys.argv[1]
    prompt = sys.argv[2] if len(sys.argv) > 2 else "Di hola."
    reply = sys.argv[3] if len(sys.argv) > 3 else "¡Hola! ¿En qué te ayudo?"
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "casa")
        project = os.path.join(tmp, "proyecto")
        os.makedirs(home)
        os.makedirs(project)
        fake = subprocess.Popen([sys.executable, FAKE, reply, os.path.join(tmp, "log.jsonl")],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = fake.stdout.readline().strip()
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": home,
            "TMPDIR": tmp,
            "ANTHROPIC_BASE_URL": f"http://127.0.0.1:{port}",
            "ANTHROPIC_API_KEY": "sk-test",
            "CLAUDE_CODE_MAX_RETRIES": "0",
            "DISABLE_AUTOUPDATER": "1",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
        }
        args = [CLAUDE, "-p", "--input-format", "stream-json", "--output-format", "stream-json",
                "--verbose", "--include-partial-messages", "--replay-user-messages",
                "--permission-prompt-tool", "stdio", "--permission-mode", "manual"]
        run = subprocess.Popen(args, cwd=project, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = {"message": {"content": prompt, "role": "user"}, "type": "user"}
        run.stdin.write(json.dumps(line, ensure_ascii=False, separators=(",", ":")) + "\n")
        run.stdin.flush()
        records = []
        for raw in run.stdout:
            records.append(raw)
            if json.loads(raw).get("type") == "result":
                run.stdin.close()
        run.wait(timeout=60)
        fake.stdin.close()
        fake.wait(timeout=10)
        if run.returncode != 0:
            sys.exit(f"claude ended with {run.returncode}: {run.stderr.read()}")
    with open(out_path, "w", encoding="utf-8") as f:
        f.writelines(records)
    print(f"{out_path}: {len(records)} records")


if __name__ == "__main__":
    main()

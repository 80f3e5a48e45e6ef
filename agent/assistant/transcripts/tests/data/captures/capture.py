#!/usr/bin/env python3
"""Regenerates the transcripts in this folder with the pinned claude program.

Runs tools/claude's `claude` in stream-json mode against the scripted fake of
its service (agent/tests/fakes/claude_service.py) on 127.0.0.1, in a
temporary HOME, answers every permission request with "allow" (the question
form with the answer "Azul"), and copies what the program wrote under
~/.claude/projects: the session transcript and its subagents folder. The
scenario files beside this script name the working folder as "@WORK@". The
temporary folder names are replaced by "/tmp/captura" so that the files do not
depend on the machine, and lines longer than 8 KiB (the program's copies of
its system prompt and request shapes) are left out to keep the files small.

Usage: capture.py <repository root>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
CLAUDE = os.path.join(ROOT, "tools/claude/node_modules/.bin/claude")
FAKE = os.path.join(ROOT, "agent/tests/fakes/claude_service.py")


def run_session(name, messages):
    tmp = tempfile.mkdtemp(prefix="captura-")
    home = os.path.join(tmp, "home")
    work = os.path.join(tmp, "proyecto")
    os.makedirs(home)
    os.makedirs(work)
    scenarios = os.path.join(tmp, "escenarios")
    os.makedirs(scenarios)
    for f in os.listdir(HERE):
        if f.endswith(".json"):
            with open(os.path.join(HERE, f), encoding="utf-8") as fh:
                text = fh.read().replace("@WORK@", work)
            with open(os.path.join(scenarios, f), "w", encoding="utf-8") as fh:
                fh.write(text)
    fake = subprocess.Popen([sys.executable, FAKE, "listo", os.path.join(tmp, "log.jsonl"), scenarios],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = fake.stdout.readline().strip()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ANTHROPIC", "CLAUDE"))}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               ANTHROPIC_BASE_URL="http://127.0.0.1:" + port, ANTHROPIC_API_KEY="sk-test",
               CLAUDE_CODE_MAX_RETRIES="0", DISABLE_AUTOUPDATER="1",
               CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC="1")
    proc = subprocess.Popen(
        [CLAUDE, "-p", "--input-format", "stream-json", "--output-format", "stream-json",
         "--verbose", "--permission-prompt-tool", "stdio", "--model", "claude-sonnet-4-5"],
        cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(obj):
        proc.stdin.write(json.dumps(obj, ensure_ascii=False) + "\n")
        proc.stdin.flush()

    for text in messages:
        send({"type": "user", "message": {"role": "user", "content": text}})
        for line in proc.stdout:
            event = json.loads(line)
            if event.get("type") == "control_request":
                req = event["request"]
                update = dict(req.get("input", {}))
                if req.get("tool_name") == "AskUserQuestion":
                    update["answers"] = {q["question"]: "Azul" for q in update.get("questions", [])}
                send({"type": "control_response",
                      "response": {"subtype": "success", "request_id": event["request_id"],
                                   "response": {"behavior": "allow", "updatedInput": update}}})
            elif event.get("type") == "result":
                break
    proc.stdin.close()
    proc.wait(timeout=60)
    fake.stdin.close()
    fake.wait(timeout=10)

    projects = os.path.join(home, ".claude/projects")
    folder = os.path.join(projects, os.listdir(projects)[0])
    dashed = tmp.replace("/", "-")
    out = os.path.join(HERE, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for dirpath, _, files in os.walk(folder):
        for f in files:
            src = os.path.join(dirpath, f)
            rel = os.path.relpath(src, folder)
            dst = os.path.join(out, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            if not f.endswith((".jsonl", ".json")):
                continue
            with open(src, encoding="utf-8") as fh:
                lines = [line.replace(tmp, "/tmp/captura").replace(dashed, "-tmp-captura")
                         for line in fh if len(line.encode("utf-8")) <= 8192]
            with open(dst, "w", encoding="utf-8") as fh:
                fh.writelines(lines)
    shutil.rmtree(tmp, ignore_errors=True)


run_session("nota-pregunta", ["[escenario:nota-pregunta] Escribe una nota y pregúntame un color.",
                              "/compact"])
run_session("subagente", ["[escenario:subagente] Usa un subagente."])

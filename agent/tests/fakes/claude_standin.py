#!/usr/bin/env python3
"""A scripted stand-in for the assistant's program in one-shot print mode.

The first argument names the scenario; the rest are the program's own
arguments. When STANDIN_LOG is set, the arguments, working folder,
environment and standard input are written there as one JSON object.
"""
import json
import os
import subprocess
import sys
import time

scenario = sys.argv[1]
user_text = sys.stdin.read()
log = os.environ.get("STANDIN_LOG")
if log:
    with open(log, "w", encoding="utf-8") as f:
        json.dump({"args": sys.argv[2:], "cwd": os.getcwd(), "env": dict(os.environ),
                   "stdin": user_text}, f)


def result(text, is_error=False, code=0):
    print(json.dumps({"type": "result", "result": text, "is_error": is_error}))
    sys.exit(code)


if scenario == "answer":
    result("  Mensaje de prueba  ")
elif scenario == "invalid-key":
    result("Invalid API key · Please run /login", is_error=True, code=1)
elif scenario == "usage-limit":
    sys.stderr.write("Claude AI usage limit reached|1700000000\n")
    sys.exit(1)
elif scenario == "silent-failure":
    sys.exit(2)
elif scenario == "long-error":
    result("a" * 100 + "ñ" * 250 + "FIN", is_error=True, code=1)
elif scenario == "empty-result":
    result("")
elif scenario == "empty-result-not-logged":
    sys.stderr.write("Not logged in\n")
    result("")
elif scenario == "not-json":
    print("esto no es JSON")
    sys.stderr.write("salida rota\n")
    sys.exit(0)
elif scenario == "hang":
    time.sleep(600)
elif scenario == "grandchild":
    # Answers, but leaves a process behind that holds the output pipes open;
    # its id goes to the file named by GRANDCHILD_PID.
    sleeper = subprocess.Popen(["sleep", "600"])
    with open(os.environ["GRANDCHILD_PID"], "w") as f:
        f.write(str(sleeper.pid))
    result("Mensaje de prueba")
elif scenario == "link-out":
    # Leaves a link to the folder named by LINK_TARGET inside the run folder.
    os.symlink(os.environ["LINK_TARGET"], "fuera")
    os.makedirs("dentro/mas")
    with open("dentro/mas/nota.txt", "w") as f:
        f.write("x")
    result("hecho")
else:
    sys.stderr.write("escenario desconocido: " + scenario + "\n")
    sys.exit(3)

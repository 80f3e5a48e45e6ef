#!/usr/bin/env python3
"""A scripted stand-in for the assistant's program, for what the real one
cannot be made to do.

The first argument names the scenario; the rest are the program's own
arguments. Scenarios starting with "stream-" speak stream-json (see
stream_json below); the others are one-shot print mode, where, when
STANDIN_LOG is set, the arguments, working folder, environment and standard
input are written there as one JSON object.
"""
import json
import os
import signal
import subprocess
import sys
import time

scenario = sys.argv[1]


def stream_json():
    """Stream-json scenarios. STANDIN_PIDS names a file that gets the ids of
    the processes a scenario leaves running, one per line."""

    def emit(record):
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()

    def record_pids(*pids):
        with open(os.environ["STANDIN_PIDS"], "w") as f:
            f.write("".join(f"{p}\n" for p in pids))

    init = {"type": "system", "subtype": "init", "session_id": "sesion-de-prueba",
            "model": "modelo-de-prueba", "permissionMode": "default", "cwd": os.getcwd()}
    result = {"type": "result", "subtype": "success", "is_error": False,
              "result": "hecho", "session_id": "sesion-de-prueba"}
    if scenario == "stream-exit-2":
        # Fails before any result, as a broken installation does.
        sys.stderr.write("  boom\n")
        sys.exit(2)
    elif scenario == "stream-ignore-signals":
        # Ignores the polite signals; so does the child it leaves (ignored
        # signals survive exec).
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        sleeper = subprocess.Popen(["sleep", "600"], stdout=subprocess.DEVNULL)
        record_pids(os.getpid(), sleeper.pid)
        emit(init)
        while True:
            time.sleep(60)
    elif scenario == "stream-grandchild":
        # Answers and exits, leaving a process that holds standard output.
        sleeper = subprocess.Popen(["sleep", "600"])
        record_pids(sleeper.pid)
        emit(init)
        emit(result)
        sys.exit(0)
    elif scenario == "stream-without-hooks":
        # A program older than the engine's gate: it takes the registration
        # of hooks but does not say it refuses a call whose hook fails. Every
        # line it reads goes to STANDIN_LOG; the first message ends it.
        for line in iter(sys.stdin.readline, ""):
            with open(os.environ["STANDIN_LOG"], "a") as f:
                f.write(line)
            record = json.loads(line)
            if record.get("type") == "user":
                break
            if record.get("type") == "control_request":
                emit({"type": "control_response",
                      "response": {"subtype": "success", "request_id": record["request_id"],
                                   "response": {"commands": []}}})
        sys.exit(0)
    sys.stderr.write("escenario desconocido: " + scenario + "\n")
    sys.exit(3)


if scenario.startswith("stream-"):
    stream_json()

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

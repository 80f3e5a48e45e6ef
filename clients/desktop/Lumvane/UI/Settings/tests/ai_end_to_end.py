#!/usr/bin/python3
"""Signs in to a fake OpenRouter from the settings screen of the real lumvane program, through
the accessibility bus.

Run on an X server inside a keyring session (see the CTest registration). The app starts in a
throw-away home with LUMVANE_OPENROUTER_WEB pointing at the fake, and DEFAULT_BROWSER and
BROWSER naming a small script that fetches the address it is given, following redirects: it
plays the browser. The test then:
  1. presses "Ajustes", the section "IA", the provider "OpenRouter" and
     "Conectar con OpenRouter";
  2. waits for "Cuenta de OpenRouter conectada": settings.json holds "aiEnabled" true;
  3. leaves the section and comes back: the pane, read back from the keyring, shows it again.

Usage: ai_end_to_end.py <path of lumvane> <path of fake_openrouter.py>
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import (clean_up, find, press, quit_app, start, start_fake,  # noqa: E402
                       start_frame, wait_for, write_program)

BROWSER = """#!/usr/bin/python3
import sys
import urllib.request

opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
try:
    opener.open(sys.argv[1], timeout=30).read()
except Exception as error:
    print("browser:", error, file=sys.stderr)
"""


def main():
    program, fake = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="lumvane-ai-")
    settings_path = os.path.join(home, ".config", "Lumvane", "settings.json")
    os.makedirs(os.path.dirname(settings_path))
    scenario = os.path.join(home, "openrouter.json")
    with open(scenario, "w") as f:
        json.dump({"code": "K"}, f)
    browser = os.path.join(home, "browser")
    write_program(browser, BROWSER)
    service, port = start_fake(fake, scenario, os.path.join(home, "openrouter.jsonl"))
    app_process = start(program, home, {
        "LUMVANE_OPENROUTER_WEB": "http://127.0.0.1:%d" % port,
        "DEFAULT_BROWSER": browser,
        "BROWSER": browser,
    })
    try:
        app, frame = start_frame(app_process)
        press(wait_for("button «Ajustes»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Ajustes")))
        press(wait_for("section «IA»", lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "IA")))
        press(wait_for("provider «OpenRouter»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "OpenRouter")))
        press(wait_for("button «Conectar con OpenRouter»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Conectar con OpenRouter")))
        connected = "Cuenta de OpenRouter conectada"
        wait_for("label «%s»" % connected, lambda: find(frame, pyatspi.ROLE_LABEL, connected))

        def enabled():
            try:
                with open(settings_path) as settings:
                    return json.load(settings).get("aiEnabled") is True
            except (OSError, ValueError):
                return False
        wait_for("\"aiEnabled\" true in settings.json", enabled)

        press(wait_for("section «General»",
                       lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "General")))
        wait_for("«%s» gone with the pane" % connected,
                 lambda: find(frame, pyatspi.ROLE_LABEL, connected) is None)
        press(wait_for("section «IA» again", lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "IA")))
        wait_for("label «%s» read back from the keyring" % connected,
                 lambda: find(frame, pyatspi.ROLE_LABEL, connected))

        quit_app(app, frame, app_process)
        print("ok: signed in through the browser, AI on, the key read back from the keyring")
    finally:
        clean_up(app_process, home, service)


if __name__ == "__main__":
    main()

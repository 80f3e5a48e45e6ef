#!/usr/bin/python3
"""Connects a GitHub account and publishes a repository from the real lumvane program, through
the accessibility bus, against the engine's fake GitHub.

Run on an X server inside a keyring session (see the CTest registration). The app starts in a
throw-away home with LUMVANE_GITHUB_WEB and LUMVANE_GITHUB_API pointing at the fake, and
DEFAULT_BROWSER and BROWSER naming a small script that writes down the address it is given. A
repository with one commit and no remote is registered in the engine's data folder
beforehand, so that the sidebar lists it. The test then:
  1. presses "Ajustes", the section "Cuentas" and "Conectar GitHub": the code sheet shows the
     fake's code, and the browser got GitHub's page;
  2. lets the fake authorise (its gate file): "GitHub: conectado como @ana" shows;
  3. opens the repository from the sidebar, presses "Publicar en GitHub…", types the name
     "demo" and presses "Publicar";
  4. waits for "Publicado en github.example/ana/demo": the fake's bare repository holds the
     branch.

Usage: github_end_to_end.py <path of lumvane> <path of lumvane-agent> <path of fake_github.py>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import (clean_env, clean_up, find, press, quit_app, register,  # noqa: E402
                       start, start_fake, start_frame, wait_for, write_program)

BROWSER = """#!/usr/bin/python3
import sys

with open(%r, "a") as log:
    log.write(sys.argv[1] + "\\n")
"""

CODE = "WDJB-MJHT"
CONNECTED = "GitHub: conectado como @ana"
PUBLISHED = "Publicado en github.example/ana/demo"


def git(*arguments, cwd=None, env=None):
    return subprocess.run(["git", *arguments], cwd=cwd, env=env, check=True,
                          capture_output=True, text=True).stdout.strip()


def main():
    program, agent, fake = sys.argv[1], sys.argv[2], sys.argv[3]
    home = tempfile.mkdtemp(prefix="lumvane-github-")
    env = clean_env(home)
    git("config", "--global", "user.name", "Ana", env=env)
    git("config", "--global", "user.email", "ana@example.com", env=env)
    repository = os.path.join(home, "demo")
    os.makedirs(repository)
    git("init", "-q", "-b", "main", cwd=repository, env=env)
    with open(os.path.join(repository, "LEEME.txt"), "w") as f:
        f.write("hola\n")
    git("add", "LEEME.txt", cwd=repository, env=env)
    git("commit", "-q", "-m", "Primer commit", cwd=repository, env=env)
    head = git("rev-parse", "HEAD", cwd=repository, env=env)
    register(agent, os.path.join(home, ".local", "share", "Lumvane"), repository, env)

    gate = os.path.join(home, "authorised")
    scenario = os.path.join(home, "github.json")
    with open(scenario, "w") as f:
        json.dump({"tokens": {"gho_ana": "ana"},
                   "routes": {"POST /login/oauth/access_token": [
                       {"gate": gate, "status": 200,
                        "json": {"access_token": "gho_ana", "token_type": "bearer"}}]}}, f)
    repos = os.path.join(home, "github-repos")
    opened = os.path.join(home, "opened.txt")
    browser = os.path.join(home, "browser")
    write_program(browser, BROWSER % opened)
    service, port = start_fake(fake, scenario, repos, os.path.join(home, "github.jsonl"))
    app_process = start(program, home, {
        "LUMVANE_GITHUB_WEB": "http://127.0.0.1:%d" % port,
        "LUMVANE_GITHUB_API": "http://127.0.0.1:%d/api" % port,
        "DEFAULT_BROWSER": browser,
        "BROWSER": browser,
    })
    try:
        app, frame = start_frame(app_process)
        press(wait_for("button «Ajustes»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Ajustes")))
        press(wait_for("section «Cuentas»",
                       lambda: find(frame, pyatspi.ROLE_PAGE_TAB, "Cuentas")))
        press(wait_for("button «Conectar GitHub»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Conectar GitHub")))
        wait_for("the code «%s» in the sheet" % CODE,
                 lambda: find(app, pyatspi.ROLE_LABEL, CODE))

        def browsed():
            try:
                with open(opened) as log:
                    return log.read().split()
            except OSError:
                return None
        pages = wait_for("GitHub's page in the browser", browsed)
        assert pages == ["https://github.example/login/device"], pages

        with open(gate, "w"):
            pass
        wait_for("label «%s»" % CONNECTED, lambda: find(frame, pyatspi.ROLE_LABEL, CONNECTED))
        wait_for("the code sheet gone", lambda: find(app, pyatspi.ROLE_LABEL, CODE) is None)

        press(wait_for("the repository «demo» in the sidebar",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "demo")))
        press(wait_for("button «Publicar en GitHub…»",
                       lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Publicar en GitHub…")))
        name = wait_for("field «Nombre» with the suggested name",
                        lambda: find(app, pyatspi.ROLE_TEXT, "Nombre"))
        text = name.queryEditableText()
        text.setTextContents("demo")
        wait_for("the name «demo»", lambda: name.queryText().getText(0, -1) == "demo")
        press(wait_for("button «Publicar»",
                       lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Publicar")))
        wait_for("label «%s»" % PUBLISHED, lambda: find(app, pyatspi.ROLE_LABEL, PUBLISHED))
        bare = os.path.join(repos, "ana", "demo.git")
        assert git("--git-dir", bare, "rev-parse", "main", env=env) == head, \
            "the bare repository holds the branch"

        press(wait_for("button «Listo»", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Listo")))
        wait_for("the sheet gone", lambda: find(app, pyatspi.ROLE_LABEL, PUBLISHED) is None)
        quit_app(app, frame, app_process)
        print("ok: connected by device code, published «demo» and pushed its branch")
    finally:
        clean_up(app_process, home, service)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A first coding session in the real lumvane program, tried as a new user would, through the
accessibility bus.

Run on a virtual X server inside a D-Bus session (see the CTest registration). Set-up: the fake
of the assistant's service runs on 127.0.0.1; the app starts in a throw-away home with Claude
Code switched on at the pinned program, the permission mode "default", and a repository that
one run of lumvane-agent registered beforehand in the same data folder. Then:
  1. opens the repository's card, "Programar", then "Nuevo chat";
  2. types "[escenario:write-note] hola" in the draft and presses Return;
  3. waits for a list item that grows with the streamed reply;
  4. presses "Permitir";
  5. waits for "nota.txt, Nuevo" in the changes list;
  6. after the turn, presses "Commit…", types "Nota de Claude" and presses "Commit";
  7. in a new chat, "[escenario:write-git-hook] instala un gancho": the permission card carries
     the Git warning and no "always" choice; presses "Rechazar".
The last commit's subject is then "Nota de Claude", the tree is clean and no hook was written.

Usage: code_end_to_end.py <lumvane> <lumvane-agent> <claude> <claude_service.py>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "test-support"))
import pyatspi  # noqa: E402
from atspi_app import (application, choose_quit, clean_env, clean_up, ended, find,  # noqa: E402
                       press, register, showing, start, start_fake, wait_for)

RETURN = 0xFF0D  # the X keysym of Return


def find_where(root, role, test):
    """The first showing descendant of root with this role whose name passes test, or None."""
    try:
        return pyatspi.findDescendant(
            root, lambda node: node is not None and (role is None or node.getRole() == role)
            and test(node.name or "") and showing(node))
    except Exception:  # a node that went away while searching
        return None


BUTTONS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
           pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PAGE_TAB)


def find_control(root, name):
    """A showing control named so, whichever kind of button it is."""
    try:
        return pyatspi.findDescendant(
            root, lambda node: node is not None and node.getRole() in BUTTONS
            and node.name == name and showing(node))
    except Exception:
        return None


def press_found(what, probe):
    """Presses what probe finds; a node that went away before the press is looked for again,
    as a screen being rebuilt replaces its controls."""
    def pressed():
        node = probe()
        if node is None:
            return False
        try:
            press(node)
            return True
        except Exception:
            return False
    wait_for(what, pressed)


def dump(root, depth=0):
    """The showing named nodes under root, to tell what was there when a step failed."""
    try:
        for child in root:
            if child is None:
                continue
            if child.name and showing(child):
                print("  " * depth + "%s «%s»%s" % (child.getRoleName(), child.name,
                                                   "" if enabled(child) else " (disabled)"))
            dump(child, depth + 1)
    except Exception:
        pass


def click(node):
    """A left click in the middle of the node, through the X server."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")


def enabled(node):
    try:
        return node.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def type_text(text):
    """Types the text into the focused control as key events."""
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def press_return():
    pyatspi.Registry.generateKeyboardEvent(RETURN, None, pyatspi.KEY_SYM)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def git(repo, *arguments):
    return subprocess.run(["git", "-C", repo, *arguments], check=True, capture_output=True,
                          text=True).stdout


def main():
    program, agent, claude, service_script = sys.argv[1:5]
    home = tempfile.mkdtemp(prefix="lumvane-code-")
    repo = os.path.join(home, "proyecto")
    data = os.path.join(home, ".local", "share", "Lumvane")
    settings_path = os.path.join(home, ".config", "Lumvane", "settings.json")
    os.makedirs(os.path.dirname(settings_path))
    os.makedirs(data)
    with open(os.path.join(home, ".gitconfig"), "w") as f:
        f.write("[user]\n\tname = Prueba\n\temail = prueba@example.com\n")
    env = clean_env(home)
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env)
    with open(os.path.join(repo, "LEEME.md"), "w") as f:
        f.write("# Proyecto\n")
    subprocess.run(["git", "-C", repo, "add", "."], check=True, env=env)
    subprocess.run(["git", "-C", repo, "commit", "-q", "-m", "Inicio"], check=True, env=env)

    register(agent, data, repo, env)
    with open(settings_path, "w") as f:
        json.dump({"claudeEnabled": True, "claudePath": claude,
                   "claudePermissionMode": "default"}, f)

    service, port = start_fake(service_script, "listo", os.devnull)
    app_process = start(program, home, {
        "ANTHROPIC_BASE_URL": "http://127.0.0.1:%d" % port,
        "ANTHROPIC_API_KEY": "sk-test",
        "CLAUDE_CODE_MAX_RETRIES": "0",
        "DISABLE_AUTOUPDATER": "1",
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
    })
    app = None
    try:
        app = wait_for("the lumvane application", lambda: application(app_process.pid))
        frame = wait_for("frame «Inicio»", lambda: find(app, pyatspi.ROLE_FRAME, "Inicio"))

        # 1. The card, "Programar", "Nuevo chat".
        press(wait_for("the card of «proyecto»", lambda: find_where(
            frame, pyatspi.ROLE_PUSH_BUTTON, lambda name: name.startswith("proyecto, "))))
        wait_for("the repository's home", lambda: find(app, pyatspi.ROLE_HEADING, "Acciones rápidas"))
        # The sidebar's rows are checkable: their accessible action toggles them without the
        # click that switches the screen, so this one is clicked.
        click(wait_for("the sidebar's «Programar»", lambda: find_control(app, "Programar")))
        press_found("button «Nuevo chat»", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Nuevo chat"))
        wait_for("the new chat listed", lambda: find_where(
            app, pyatspi.ROLE_LIST_ITEM, lambda name: name.startswith("Chat nuevo, ")))

        # 2. The draft, typed, and Return.
        draft = wait_for("the draft", lambda: find_where(
            app, pyatspi.ROLE_TEXT, lambda name: name.startswith("Pide a Claude"))
            or find_where(app, pyatspi.ROLE_PARAGRAPH,
                          lambda name: name.startswith("Pide a Claude")))
        draft.queryComponent().grabFocus()
        wait_for("the draft focused",
                 lambda: draft.getState().contains(pyatspi.STATE_FOCUSED))
        message = "[escenario:write-note] hola"
        type_text(message)
        wait_for("the draft holding the message", lambda: text_of(draft) == message)
        press_return()

        # 3. The streamed reply grows in a list item.
        wait_for("the reply streaming in a list item", lambda: find_where(
            app, pyatspi.ROLE_LIST_ITEM, lambda name: "Escribo la nota" in name))

        # 4. The permission.
        press_found("button «Permitir»", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Permitir"))

        # 5. The new file beside the chat.
        wait_for("«nota.txt, Nuevo» in the changes", lambda: find_where(
            app, pyatspi.ROLE_LIST_ITEM, lambda name: name == "nota.txt, Nuevo")
            or find_where(app, pyatspi.ROLE_TABLE_CELL, lambda name: name == "nota.txt, Nuevo"))

        # 6. After the turn: commit everything.
        wait_for("the end of the turn", lambda: find_where(
            app, pyatspi.ROLE_LIST_ITEM, lambda name: "Nota escrita" in name)
            and find_where(app, pyatspi.ROLE_LIST_ITEM,
                           lambda name: name.endswith(", En reposo")))
        commit_all = wait_for("button «Commit…» enabled", lambda: (
            lambda node: node if node is not None and enabled(node) else None)(
            find(app, pyatspi.ROLE_PUSH_BUTTON, "Commit…")))
        press(commit_all)
        sheet = wait_for("the sheet «Hacer commit»",
                         lambda: find(app, pyatspi.ROLE_DIALOG, "Hacer commit"))
        field = wait_for("its message field",
                         lambda: find(sheet, pyatspi.ROLE_TEXT, "Mensaje del commit"))

        def focused():
            if field.getState().contains(pyatspi.STATE_FOCUSED):
                return True
            field.queryComponent().grabFocus()
            return False
        wait_for("the message field focused", focused)
        type_text("Nota de Claude")
        wait_for("the message typed", lambda: text_of(field) == "Nota de Claude")
        commit = wait_for("button «Commit» enabled", lambda: (
            lambda node: node if node is not None and enabled(node) else None)(
            find(sheet, pyatspi.ROLE_PUSH_BUTTON, "Commit")))
        press(commit)

        def committed():
            try:
                return (git(repo, "log", "-1", "--format=%s").strip() == "Nota de Claude"
                        and git(repo, "status", "--porcelain") == "")
            except subprocess.CalledProcessError:
                return False
        wait_for("the commit «Nota de Claude» and a clean tree", committed)
        assert "nota.txt" in git(repo, "show", "--name-only", "--format=", "HEAD")

        # 7. A write into the repository's git folder: the Git warning, never "always".
        press_found("button «Nuevo chat»", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Nuevo chat"))

        focused_before = []

        def new_draft():
            """The new chat's draft, empty and focused on two looks in a row (found again each
            time: the pane is rebuilt while the chat opens)."""
            node = find_where(app, pyatspi.ROLE_TEXT, lambda name: name.startswith("Pide a Claude")) \
                or find_where(app, pyatspi.ROLE_PARAGRAPH,
                              lambda name: name.startswith("Pide a Claude"))
            if node is None or text_of(node) != "":
                return None
            if not node.getState().contains(pyatspi.STATE_FOCUSED):
                focused_before.clear()
                click(node)
                return None
            if focused_before and focused_before[-1] == node:
                return node
            focused_before.append(node)
            return None
        draft = wait_for("the new chat's draft, empty and focused", new_draft)
        message = "[escenario:write-git-hook] instala un gancho"
        type_text(message)
        wait_for("the draft holding the message", lambda: text_of(draft) == message)
        press_return()
        wait_for("the Git warning on the permission card", lambda: find_where(
            app, None, lambda name: name.startswith(
                "Es una operación git que cambia el repositorio o el remoto.")))
        assert find_where(app, pyatspi.ROLE_PUSH_BUTTON,
                          lambda name: name.startswith("Permitir Write siempre")) is None
        press_found("button «Rechazar»", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Rechazar"))
        wait_for("the refusal's reply", lambda: find_where(
            app, pyatspi.ROLE_LIST_ITEM, lambda name: "Gancho rechazado" in name))
        assert not os.path.exists(os.path.join(repo, ".git", "hooks", "post-commit"))

        choose_quit(app, frame)
        app = None
        ended(app_process)
        print("ok: a chat wrote nota.txt with permission, committed from the coding screen, "
              "and a write into .git was asked with the Git warning")
    except AssertionError:
        if app is not None:
            print("What the application showed:")
            dump(app)
        raise
    finally:
        clean_up(app_process, home, service)


if __name__ == "__main__":
    main()

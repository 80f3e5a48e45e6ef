#!/usr/bin/env python3
"""Fails when an include under UI/ runs against the folders' one direction:
Window -> screens (Start, Repository, Code, Settings) -> Parts -> Look.

A screen includes neither Window nor another screen, Parts includes neither, Look includes
nothing of UI outside itself; each folder's tests/ count as the folder. Prints every offending
include as file:line and exits 1.

Usage: check_layers.py <the UI folder>
"""

import pathlib
import re
import sys

SCREENS = {"Start", "Repository", "Code", "Settings"}
# What each folder may include besides itself.
ALLOWED = {
    "Look": set(),
    "Parts": {"Look"},
    **{screen: {"Parts", "Look"} for screen in SCREENS},
    "Window": SCREENS | {"Parts", "Look"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
UI_PATH = re.compile(r"(?:^|/)Lumvane/UI/([^/]+)/")


def problems(ui: pathlib.Path):
    for path in sorted(ui.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(ui)
        if len(relative.parts) < 2:
            continue
        folder = relative.parts[0]
        if folder not in ALLOWED:
            yield f"{relative}: folder {folder} is not in this check's table; give it its place"
            continue
        lines = path.read_text(encoding="utf-8").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            where = f"{relative}:{number}"
            if ".." in pathlib.PurePosixPath(included).parts:
                yield f"{where}: {included} climbs out of its folder; name it from Lumvane/UI/"
                continue
            target = UI_PATH.search(included)
            if not target or target.group(1) == folder:
                continue
            other = target.group(1)
            if other not in ALLOWED[folder]:
                allowed = ", ".join(sorted(ALLOWED[folder])) or "nothing outside itself"
                yield f"{where}: {folder} includes {included}; {folder} may include {allowed}"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ui = pathlib.Path(sys.argv[1])
    found = list(problems(ui))
    for problem in found:
        print(problem)
    if found:
        print(f"{len(found)} include(s) against Window -> screens -> Parts -> Look")
        return 1
    print("every include under UI/ runs one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())

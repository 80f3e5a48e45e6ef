#!/usr/bin/env python3
"""Fails when a tooltip or a menu text under UI/ could hold outside text that Qt would read as
markup or as a mnemonic.

Qt reads a tooltip that looks like markup as rich text (an <img> in it opens the file it names)
and an "&" in a menu text as a mnemonic, a tab as the start of its shortcut column. So every
such text is either written in the code or made by the plain-text helpers of
Look/PlainText.h. This is an allow-list: what the check cannot tell to be one of those fails.

Checked, outside the tests/ folders:
- the text of setToolTip, setWhatsThis, setStatusTip and QToolTip::showText, and what a
  `case Qt::ToolTipRole:` returns; Qt::ToolTipRole anywhere else;
- the text of addAction, addMenu, addSection and insertSection, of a QAction's or a QMenu's
  constructor, and of setText, setIconText and setTitle on a variable the same file declares
  as a QAction* or a QMenu*.

A text passes when it is empty, a string literal, QString::number(...), a call of
plainToolTip(...) or menuText(...), or made of those with "+" and "?:". Prints every other
one as file:line and exits 1.

Usage: check_plain_text.py <the UI folder>
"""

import pathlib
import re
import sys

# The helpers whose result Qt shows as written.
HELPERS = {"plainToolTip", "menuText"}
# Files that may pass any text: the helpers themselves.
EXEMPT = {"Look/PlainText.cpp"}
# Call name -> the index of the argument that holds the text.
TEXT_CALLS = {
    "setToolTip": 0,
    "setWhatsThis": 0,
    "setStatusTip": 0,
    "showText": 1,  # QToolTip::showText(position, text, ...)
    "addAction": 0,
    "addMenu": 0,
    "addSection": 0,
    "insertSection": 1,
}
ACTION_OR_MENU_SETTERS = {"setText": 0, "setIconText": 0, "setTitle": 0}
# Words before a name that make it a call, not a declaration.
CALLING_WORDS = {"return", "co_return", "co_await", "else", "do"}

STRING = r'(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"'
LITERAL = re.compile(
    rf"^(?:{STRING}\s*)+$"
    rf"|^(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromUtf8|QString)"
    rf"\(\s*(?:{STRING}\s*)+\)$"
)
CALL = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
EMPTY = {"", "{}", "QString()", "QString{}", "QVariant()", "QVariant{}"}


def literal_end(text: str, open_at: int) -> int:
    """The index after the quote closing the string or character literal opened at `open_at`
    (past the text's end when it is never closed)."""
    quote = text[open_at]
    j = open_at + 1
    while j < len(text) and text[j] != quote:
        j += 2 if text[j] == "\\" else 1
    return j + 1


def code_only(text: str) -> str:
    """The text with its comments blanked and the insides of its literals made "x…x", every
    character in its place, so that nothing in them reads as code and positions still name the
    same place in the source."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            # A raw string stands as an ordinary literal of the same length.
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2 : open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('"' + re.sub(r"[^\n]", "x", text[i + 1 : end - 1]) + '"')
            i = end
        elif c in "\"'":
            j = literal_end(text, i) - 1
            out.append(c + re.sub(r"[^\n]", "x", text[i + 1 : j]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing(text: str, open_at: int) -> int:
    """The index of the bracket closing the one at `open_at`, skipping literals."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    i = open_at
    while i < len(text):
        c = text[i]
        if c in "\"'":
            i = literal_end(text, i)
            continue
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return -1
            if not stack:
                return i
        i += 1
    return -1


def top_level(text: str, wanted) -> list:
    """Indexes of the characters `wanted` accepts outside brackets and literals."""
    found = []
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c in "\"'":
            i = literal_end(text, i)
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and wanted(text, i):
            found.append(i)
        i += 1
    return found


def split_arguments(arguments: str) -> list:
    """The (start, end) of each argument in `arguments`."""
    if not arguments.strip():
        return []
    cuts = top_level(arguments, lambda t, i: t[i] == ",")
    spans = []
    start = 0
    for cut in cuts + [len(arguments)]:
        spans.append((start, cut))
        start = cut + 1
    return spans


def without_parentheses(expression: str) -> str:
    expression = expression.strip()
    while expression.startswith("(") and closing(expression, 0) == len(expression) - 1:
        expression = expression[1:-1].strip()
    return expression


def is_ternary_colon(text: str, i: int) -> bool:
    return text[i] == ":" and text[i - 1 : i + 1] != "::" and text[i : i + 2] != "::"


def acceptable(expression: str) -> bool:
    expression = without_parentheses(expression)
    if expression in EMPTY or LITERAL.match(expression):
        return True
    questions = top_level(expression, lambda t, i: t[i] == "?" or is_ternary_colon(t, i))
    if questions and expression[questions[0]] == "?":
        # The ":" of the first "?": nested choices open and close before it.
        depth = 0
        for at in questions:
            depth += 1 if expression[at] == "?" else -1
            if depth == 0:
                return acceptable(expression[questions[0] + 1 : at]) and acceptable(
                    expression[at + 1 :]
                )
        return False
    pluses = top_level(expression, lambda t, i: t[i] == "+")
    if pluses:
        cuts = [-1] + pluses + [len(expression)]
        return all(acceptable(expression[a + 1 : b]) for a, b in zip(cuts, cuts[1:]))
    call = re.match(r"^([A-Za-z_][\w:]*)\s*\(", expression)
    if call and closing(expression, call.end() - 1) == len(expression) - 1:
        name = call.group(1)
        return name in HELPERS or name == "QString::number"
    return False


def is_parent_only(expression: str) -> bool:
    """A QMenu's only argument that names its parent (`this`, `parent`, a choice of those)."""
    return bool(re.fullmatch(r"[\s?:]*(?:(?:this|parent|nullptr)[\s?:]*)+", expression))


def is_call(code: str, name_at: int) -> bool:
    before = code[:name_at].rstrip()
    if before.endswith("::"):
        qualifier = re.search(r"(\w+)::$", before)
        return bool(qualifier) and qualifier.group(1) == "QToolTip"
    if before.endswith(("->", ".")) or not before:
        return True
    word = re.search(r"(\w+)$", before)
    if word:
        return word.group(1) in CALLING_WORDS
    # After an operator or a bracket it is a call; after "*", "&" or ">" a declaration.
    return before[-1] not in "*&>~"


def problems(ui: pathlib.Path):
    for path in sorted(ui.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(ui)
        if "tests" in relative.parts or relative.as_posix() in EXEMPT:
            continue
        source = path.read_text(encoding="utf-8")
        code = code_only(source)

        def where(at: int) -> str:
            return f"{relative}:{code.count(chr(10), 0, at) + 1}"

        typed = set(
            re.findall(r"\bQ(?:Action|Menu)\s*\*\s*(\w+)", code)
            + re.findall(r"\bauto\s*\*\s*(\w+)\s*=\s*new\s+Q(?:Action|Menu)\b", code)
            + re.findall(r"\bQMenu\s+(\w+)\s*[({]", code)
        )
        for match in CALL.finditer(code):
            name = match.group(1)
            before = code[: match.start()]
            # new QMenu(…), a temporary QMenu(…), or a variable: QMenu menu(…).
            constructed = (
                name in ("QAction", "QMenu") and not before.rstrip().endswith("::")
            ) or bool(re.search(r"\bQ(?:Action|Menu)\s+$", before))
            open_at = match.end() - 1
            close_at = closing(code, open_at)
            if close_at < 0:
                continue
            spans = split_arguments(code[open_at + 1 : close_at])
            arguments = [code[open_at + 1 + a : open_at + 1 + b].strip() for a, b in spans]
            if constructed:
                if not arguments or (len(arguments) == 1 and is_parent_only(arguments[0])):
                    continue
                index = 0
            elif name in TEXT_CALLS and is_call(code, match.start(1)):
                if name == "showText" and not code[: match.start(1)].endswith("QToolTip::"):
                    continue
                index = TEXT_CALLS[name]
            elif name in ACTION_OR_MENU_SETTERS:
                target = re.search(r"(\w+)\s*(?:->|\.)\s*$", code[: match.start(1)])
                if not target or target.group(1) not in typed:
                    continue
                index = ACTION_OR_MENU_SETTERS[name]
            else:
                continue
            if index >= len(arguments):
                continue
            if not acceptable(arguments[index]):
                a, b = spans[index]
                shown = " ".join(source[open_at + 1 + a : open_at + 1 + b].split())
                yield f"{where(match.start())}: {name}({shown}) takes text the check cannot tell"

        for role in re.finditer(r"\bQt::ToolTipRole\b", code):
            if not re.search(r"\bcase\s*$", code[: role.start()]):
                yield f"{where(role.start())}: Qt::ToolTipRole outside a case of data()"
                continue
            rest = code[role.end() :]
            end = re.search(r"\bcase\b|\bdefault\s*:", rest)
            branch = rest[: end.start()] if end else rest
            for returned in re.finditer(r"\breturn\b", branch):
                semicolon = top_level(branch[returned.end() :], lambda t, i: t[i] == ";")
                value = branch[returned.end() : returned.end() + semicolon[0]] if semicolon else ""
                if not acceptable(value):
                    at = role.end() + returned.end()
                    shown = " ".join(source[at : at + len(value)].split())
                    yield f"{where(at)}: a tooltip role returns {shown}"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ui = pathlib.Path(sys.argv[1])
    found = list(problems(ui))
    for problem in found:
        print(problem)
    if found:
        print(
            f"{len(found)} tooltip or menu text(s) not written in the code nor made by "
            "plainToolTip/setPlainToolTip or menuText (Look/PlainText.h)"
        )
        return 1
    print("every tooltip and menu text under UI/ is written in the code or shown as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())

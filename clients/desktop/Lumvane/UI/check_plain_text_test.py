#!/usr/bin/env python3
"""The plain-text check on small sources: what it lets through and what it refuses."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_plain_text  # noqa: E402

ACCEPTED = [
    'w->setToolTip(QStringLiteral("Hola"));',
    'w->setToolTip(QStringLiteral("Hola, " "mundo"));',
    'w->setToolTip(QStringLiteral("a \\" b(c) \\\\"));',
    'w->setToolTip(R"(raw "text")");',
    "w->setToolTip(plainToolTip(name));",
    'w->setToolTip(busy ? QStringLiteral("a") : QStringLiteral("b"));',
    'w->setToolTip(a ? QStringLiteral("a") : b ? QStringLiteral("b") : QString());',
    'w->setToolTip(QString::number(n) + QStringLiteral(" archivos"));',
    'menu->addAction(QStringLiteral("Copiar"), this, [this, name] { copy(name, f(1, 2)); });',
    "menu->addAction(menuText(branch.name));",
    "auto* menu = new QMenu(this);",
    "auto* menu = new QMenu(parent ? parent : this);",
    "QMenu menu(this);",
    "QToolTip::showText(position, plainToolTip(tip), view);",
    "switch (role) { case Qt::ToolTipRole: return plainToolTip(path); default: return path; }",
    "switch (role) { case Qt::ToolTipRole: return {}; case Qt::DisplayRole: return path; }",
    "// w->setToolTip(name) is never written",
    "void setToolTip(const QString& text);",
    'const char* text = "w->setToolTip(name)";',
    "label->setText(name);",
]

REFUSED = [
    "w->setToolTip(name);",
    'w->setToolTip(QStringLiteral("Rama ") + name);',
    'w->setToolTip(QStringLiteral("%1").arg(name));',
    'w->setToolTip(busy ? QStringLiteral("a") : name);',
    "w->setWhatsThis(help);",
    "w->setStatusTip(help);",
    "menu->addAction(branch.name);",
    "menu->addAction(withoutMnemonics(branch.name));",
    "bar->addMenu(title);",
    "auto* menu = new QMenu(title, this);",
    "QMenu menu(title);",
    "QAction* action = new QAction(name, this);",
    'QAction* item = menu->addAction(QStringLiteral("x"));\nitem->setText(name);',
    "void fill(QMenu* menu) { menu->setTitle(name); }",
    "QToolTip::showText(position, tip, view);",
    "switch (role) { case Qt::ToolTipRole: return path; }",
    "switch (role) { case Qt::ToolTipRole: if (a) return plainToolTip(p); return p; }",
    "model.setData(index, name, Qt::ToolTipRole);",
]


def problems_in(source: str) -> list:
    with tempfile.TemporaryDirectory() as ui:
        folder = pathlib.Path(ui) / "Repository"
        folder.mkdir()
        (folder / "Screen.cpp").write_text(source + "\n", encoding="utf-8")
        return list(check_plain_text.problems(pathlib.Path(ui)))


class PlainTextCheck(unittest.TestCase):
    def test_written_texts_and_helpers_pass(self):
        for source in ACCEPTED:
            with self.subTest(source=source):
                self.assertEqual(problems_in(source), [])

    def test_other_texts_fail_with_their_line(self):
        for source in REFUSED:
            with self.subTest(source=source):
                found = problems_in(source)
                self.assertEqual(len(found), 1, found)
                line = source.count("\n") + 1 if "setText" in source else 1
                self.assertTrue(found[0].startswith(f"Repository/Screen.cpp:{line}:"), found)

    def test_tests_folders_are_left_out(self):
        with tempfile.TemporaryDirectory() as ui:
            folder = pathlib.Path(ui) / "Repository" / "tests"
            folder.mkdir(parents=True)
            (folder / "ScreenTest.cpp").write_text("w->setToolTip(name);\n", encoding="utf-8")
            self.assertEqual(list(check_plain_text.problems(pathlib.Path(ui))), [])


if __name__ == "__main__":
    unittest.main()

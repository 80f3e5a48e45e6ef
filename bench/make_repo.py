#!/usr/bin/env python3
"""Writes a git fast-import stream for a large, deterministic repository.

A main line with regular side branches merged back (some as three-parent
merges), thousands of small files and one 10,000-line file, so that the
history, status and diff benchmarks read realistic data without any network.
"""
import argparse
import random
import sys


def data(text):
    raw = text.encode()
    return b"data %d\n" % len(raw) + raw + b"\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--commits", type=int, default=80000)
    parser.add_argument("--files", type=int, default=3000)
    args = parser.parse_args()

    rng = random.Random(20240102)
    out = sys.stdout.buffer
    paths = ["src/m%02d/f%04d.txt" % (i % 40, i) for i in range(args.files)]
    contents = {p: ["%s linea %d" % (p, n) for n in range(20)] for p in paths}
    when = 1600000000
    mark = 0

    def commit(ref, message, parents, changes):
        nonlocal when, mark
        mark += 1
        when += 60
        out.write(b"commit %s\nmark :%d\n" % (ref.encode(), mark))
        out.write(b"author Ana Prueba <ana@example.com> %d +0000\n" % when)
        out.write(b"committer Ana Prueba <ana@example.com> %d +0000\n" % when)
        out.write(data(message))
        for i, parent in enumerate(parents):
            out.write(b"%s :%d\n" % (b"from" if i == 0 else b"merge", parent))
        for path, lines in changes:
            out.write(b"M 100644 inline %s\n" % path.encode())
            out.write(data("\n".join(lines) + "\n"))
        out.write(b"\n")
        return mark

    def touch(tag):
        path = rng.choice(paths)
        lines = contents[path]
        lines[rng.randrange(len(lines))] = "%s cambio %s" % (path, tag)
        return [(path, list(lines))]

    main_tip = commit("refs/heads/main", "Primer commit", [], [(p, contents[p]) for p in paths])
    made = 1
    while made < args.commits - 1:
        if made % 60 == 0:
            # A side line of history (two for a three-parent merge) merged back.
            sides = []
            for s in range(2 if made % 600 == 0 else 1):
                tip = main_tip
                for n in range(rng.randint(2, 8)):
                    tip = commit("refs/heads/lado", "Rama %d.%d paso %d" % (made, s, n), [tip],
                                 touch("%d-%d-%d" % (made, s, n)))
                    made += 1
                sides.append(tip)
            main_tip = commit("refs/heads/main", "Fusion %d" % made, [main_tip] + sides,
                              touch("fusion-%d" % made))
        else:
            main_tip = commit("refs/heads/main", "Cambio %d" % made, [main_tip],
                              touch(str(made)))
        made += 1
    big = ["linea %d del archivo grande con algo de texto" % n for n in range(1, 10001)]
    commit("refs/heads/main", "Archivo grande", [main_tip], [("grande/largo.txt", big)])
    out.write(b"reset refs/heads/lado\nfrom 0000000000000000000000000000000000000000\n\n")
    out.flush()


if __name__ == "__main__":
    main()

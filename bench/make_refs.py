#!/usr/bin/env python3
"""Writes a git fast-import stream that gives a copy of the benchmark repository the references
of a long-lived project: annotated tags spread over its main line, and an orphan branch (the kind
that keeps a web site or notes) with a long history of its own and the newest commit of all.

Reads the main line's commit ids on standard input, newest first (`git rev-list --first-parent`).
"""
import argparse
import sys


def data(text):
    raw = text.encode()
    return b"data %d\n" % len(raw) + raw + b"\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tags", type=int, default=1000)
    parser.add_argument("--orphan-commits", type=int, default=3000)
    parser.add_argument("--after", type=int, required=True,
                        help="the main line's newest commit time; the orphan branch ends later")
    args = parser.parse_args()

    line = [word.strip() for word in sys.stdin if word.strip()]
    line.reverse()
    out = sys.stdout.buffer
    step = max(1, len(line) // args.tags)
    for number, index in enumerate(range(step - 1, len(line), step)):
        if number == args.tags:
            break
        name = "v%d.%d.%d" % (number // 100, number // 10 % 10, number % 10)
        out.write(b"tag %s\nfrom %s\n" % (name.encode(), line[index].encode()))
        out.write(b"tagger Ana Prueba <ana@example.com> %d +0000\n" % (1600000000 + index * 60))
        out.write(data("Versión %s\n" % name))

    # The orphan branch's commits are spaced so that its tip is the newest commit.
    when = args.after - args.orphan_commits * 30 + 60
    for n in range(args.orphan_commits):
        out.write(b"commit refs/heads/todo\nmark :%d\n" % (n + 1))
        out.write(b"author Ana Prueba <ana@example.com> %d +0000\n" % when)
        out.write(b"committer Ana Prueba <ana@example.com> %d +0000\n" % when)
        out.write(data("Notas %d" % n))
        if n:
            out.write(b"from :%d\n" % n)
        out.write(b"M 100644 inline notas/n%03d.txt\n" % (n % 500))
        out.write(data("nota %d\n" % n))
        out.write(b"\n")
        when += 30


if __name__ == "__main__":
    main()

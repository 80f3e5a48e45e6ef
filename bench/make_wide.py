#!/usr/bin/env python3
"""Lays out a project folder as a newcomer's first repository often is.

A few tracked files, one 20,000-line file for the diff case, and a
`node_modules` of 100,000 small files that nobody has ignored yet.
Usage: make_wide.py <empty-folder>; the caller commits the tracked part first.
"""
import argparse
import os


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--part", choices=["tracked", "untracked"], required=True)
    parser.add_argument("--untracked", type=int, default=100000)
    parser.add_argument("--long-lines", type=int, default=20000)
    args = parser.parse_args()

    if args.part == "tracked":
        write(os.path.join(args.root, "package.json"), '{"name": "proyecto"}\n')
        for i in range(20):
            write(os.path.join(args.root, "src", "modulo%02d.js" % i),
                  "export const valor%d = %d;\n" % (i, i))
        write(os.path.join(args.root, "datos", "veinte.txt"),
              "".join("linea %d del archivo largo con algo de texto\n" % n
                      for n in range(1, args.long_lines + 1)))
        return
    # 1,000 packages of 100 files: names of realistic length and depth.
    per_package = 100
    for i in range(args.untracked):
        package, n = divmod(i, per_package)
        write(os.path.join(args.root, "node_modules", "paquete-%04d" % package, "lib",
                           "archivo-%03d.js" % n),
              "module.exports = %d;\n" % i)


if __name__ == "__main__":
    main()

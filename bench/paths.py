#!/usr/bin/env python3
"""Staging and discarding 40,000 paths at once, as after an accidental
"npm install": the engine's requests against the raw git commands that do the
same work.

- changes.stage of the 40,000 untracked paths, against "git add" reading the
  same paths from its standard input;
- changes.discard of them (after its preview, which is not timed), against
  "git add" of the same paths from standard input followed by "git stash
  push", which also keeps a copy of every file before removing it.

Each run starts from the same tree (the files are written again, the index
reset, outside the timing). The minimum of the runs on each side is compared.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import compare

GIT_ENV = {"LC_ALL": "C", "LANG": "C", "GIT_OPTIONAL_LOCKS": "0", "GIT_PAGER": "cat",
           "GIT_LITERAL_PATHSPECS": "1", "GIT_AUTHOR_NAME": "Ana",
           "GIT_AUTHOR_EMAIL": "ana@example.com", "GIT_COMMITTER_NAME": "Ana",
           "GIT_COMMITTER_EMAIL": "ana@example.com"}
COUNT = 40000
GOAL = 2.0


class Engine(compare.Engine):
    """compare.py's engine, whose requests here must succeed: (seconds, result)."""

    def timed_call(self, method, params):
        elapsed, answer = super().timed_call(method, params)
        if "error" in answer:
            sys.exit("%s failed: %s" % (method, answer["error"]))
        return elapsed, answer["result"]


def git(repo, args, data=None):
    env = dict(os.environ, **GIT_ENV)
    start = time.perf_counter()
    run = subprocess.run(["git"] + args, cwd=repo, env=env, input=data,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        sys.exit("git %s failed: %s" % (args[0], run.stderr.decode(errors="replace")))
    return time.perf_counter() - start


def write_tree(repo, paths):
    for i, rel in enumerate(paths):
        full = os.path.join(repo, rel)
        if i % 100 == 0:
            os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("module.exports = %d;\n" % i)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--count", type=int, default=COUNT, help="paths (default 40,000)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="lumvane-bench-paths-")
    try:
        repo = os.path.join(work, "proyecto")
        os.makedirs(repo)
        git(repo, ["init", "-q", "-b", "main"])
        git(repo, ["config", "gc.auto", "0"])
        with open(os.path.join(repo, "package.json"), "w") as f:
            f.write("{}\n")
        git(repo, ["add", "package.json"])
        git(repo, ["commit", "-q", "-m", "Proyecto"])
        paths = ["node_modules/paquete-%03d/lib/modulo-%05d.js" % (i // 100, i)
                 for i in range(args.count)]
        stdin = b"".join(p.encode() + b"\0" for p in paths)
        engine = Engine(args.agent, os.path.join(work, "datos"))
        _, opened = engine.timed_call("repo.open", {"path": repo})
        repo_id = opened["id"]

        print("Staging and discarding %d untracked paths; minimum of %d runs on each side."
              % (args.count, args.runs))
        print("Load average: %.1f" % os.getloadavg()[0])
        write_tree(repo, paths)
        ours, theirs = [], []
        for _ in range(args.runs):
            git(repo, ["read-tree", "HEAD"])
            ours.append(engine.timed_call("changes.stage",
                                          {"repositoryId": repo_id, "paths": paths})[0])
            git(repo, ["read-tree", "HEAD"])
            theirs.append(git(repo, ["add", "--pathspec-from-file=-", "--pathspec-file-nul"],
                              stdin))
        git(repo, ["read-tree", "HEAD"])
        label = "{:,}".format(args.count)
        results = [("changes.stage, %s paths" % label, min(ours), min(theirs))]

        ours, theirs = [], []
        for _ in range(args.runs):
            write_tree(repo, paths)
            _, preview = engine.timed_call("preview.discard",
                                           {"repositoryId": repo_id, "paths": paths})
            ours.append(engine.timed_call("changes.discard", {
                "repositoryId": repo_id, "paths": paths, "previewToken": preview["token"]})[0])
            write_tree(repo, paths)
            # "stash push" of the paths would hand them to "git add" on its
            # command line: they are staged from standard input first, then
            # stashed, which keeps a copy of each and removes them.
            theirs.append(git(repo, ["add", "--pathspec-from-file=-", "--pathspec-file-nul"],
                              stdin) + git(repo, ["stash", "push", "--quiet"]))
            git(repo, ["stash", "drop", "--quiet"])
        results.append(("changes.discard, %s paths" % label, min(ours), min(theirs)))
        engine.close()

        print("%-40s %10s %10s %8s %6s" % ("case", "engine ms", "git ms", "ratio", "goal"))
        missed = 0
        for name, a, b in results:
            ratio = a / b
            missed += ratio > GOAL
            print("%-40s %10.1f %10.1f %7.2fx %5.1fx%s" % (
                name, a * 1000, b * 1000, ratio, GOAL,
                "" if ratio <= GOAL else "  (over the goal)"))
        if missed:
            print("%d case(s) over their goal" % missed)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

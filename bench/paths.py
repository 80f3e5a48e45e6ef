#!/usr/bin/env python3
"""Staging, unstaging and discarding 40,000 paths in one request each, as after
an accidental "npm install": every case against one baseline, git's own index
update of the same paths by exact name,

    git update-index --add --remove -z --stdin

timed on the 40,000 untracked files (the work of staging them, without any
pathspec matching). The cases:

- changes.stage of the 40,000 untracked files;
- changes.unstage of them once staged (what "Quitar todos" sends after
  "Incluir todos");
- changes.unstage of 40,000 tracked files, edited and staged;
- changes.discard of those 40,000 edited tracked files (after the preview,
  which is not timed; the request makes its backup copies);
- changes.discard of the 40,000 untracked files.

A discard copies every file before it touches the working tree (a clone of
its blocks where the file system offers one, else its bytes): its cases have
the ratio as their goal, without the 3 s limit of the others.

For reference, without a goal: git's own discard of the edited files,

    git checkout-index -f -u -z --stdin

which replaces them as the engine's discard does, with no backup. Where it
too is far over the goal, the time goes to the file system freeing the
replaced files' blocks (a disk mounted with online discard, each freed block
trimmed while the file is removed), not to the engine.

Each run starts from the same tree: the files are written again and the
commit, index and file dates set up outside the timing. The minimum of the
runs of each is compared with the minimum of the baseline's runs.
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
           "GIT_AUTHOR_NAME": "Ana", "GIT_AUTHOR_EMAIL": "ana@example.com",
           "GIT_COMMITTER_NAME": "Ana", "GIT_COMMITTER_EMAIL": "ana@example.com"}
COUNT = 40000
# Each case within this many times the baseline, and under LIMIT seconds but
# for a discard (its copies take the time they take).
GOAL = 5.0
LIMIT = 3.0
BASELINE = ["update-index", "--add", "--remove", "-z", "--stdin"]
GIT_DISCARD = ["checkout-index", "-f", "-u", "-z", "--stdin"]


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
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode not in (0, 1) or (run.returncode == 1 and "--refresh" not in args):
        sys.exit("git %s failed: %s" % (args[0], run.stderr.decode(errors="replace")))
    return time.perf_counter() - start, run.stdout.decode().strip()


def write_tree(repo, paths, version):
    for i, rel in enumerate(paths):
        full = os.path.join(repo, rel)
        if i % 100 == 0:
            os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("module.exports = %d; // %s\n" % (i, version))


# An edit as people make them: the file's size changes, so git sees it from
# the file's dates and size without reading it.
EDITED = "editado a mano"


class Scene:
    """The scratch repository: "base" holds package.json, "tracked" also the
    40,000 files in their first version."""

    def __init__(self, repo, paths):
        self.repo, self.paths = repo, paths
        self.stdin = b"".join(p.encode() + b"\0" for p in paths)
        git(repo, ["init", "-q", "-b", "main"])
        git(repo, ["config", "gc.auto", "0"])
        with open(os.path.join(repo, "package.json"), "w") as f:
            f.write("{}\n")
        git(repo, ["add", "package.json"])
        git(repo, ["commit", "-q", "-m", "Proyecto"])
        self.base = git(repo, ["rev-parse", "HEAD"])[1]
        write_tree(repo, paths, "uno")
        git(repo, BASELINE, self.stdin)
        git(repo, ["commit", "-q", "-m", "Dependencias"])
        self.tracked = git(repo, ["rev-parse", "HEAD"])[1]
        # git packs the objects of such a commit itself (its automatic upkeep
        # runs after a commit that leaves over 6,700 loose objects); it is off
        # here only so that it never runs during a timing.
        git(repo, ["repack", "-adq"])

    def at(self, commit, edited=False, staged=False):
        """HEAD and the index at `commit`, the files written again in their
        first version with their dates in the index, then edited and staged
        when asked."""
        shutil.rmtree(os.path.join(self.repo, "node_modules"), ignore_errors=True)
        git(self.repo, ["reset", "-q", "--soft", commit])
        git(self.repo, ["read-tree", "HEAD"])
        write_tree(self.repo, self.paths, "uno")
        git(self.repo, ["update-index", "-q", "--refresh"])
        if edited:
            write_tree(self.repo, self.paths, EDITED)
        if staged:
            git(self.repo, BASELINE, self.stdin)

    def baseline(self):
        self.at(self.base)
        return git(self.repo, BASELINE, self.stdin)[0]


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
        paths = ["node_modules/paquete-%03d/lib/modulo-%05d.js" % (i // 100, i)
                 for i in range(args.count)]
        scene = Scene(repo, paths)
        engine = Engine(args.agent, os.path.join(work, "datos"))
        repo_id = engine.timed_call("repo.open", {"path": repo})[1]["id"]
        with_paths = {"repositoryId": repo_id, "paths": paths}

        def request(method):
            return engine.timed_call(method, with_paths)[0]

        def discard():
            _, preview = engine.timed_call("preview.discard", with_paths)
            elapsed = engine.timed_call("changes.discard",
                                        dict(with_paths, previewToken=preview["token"]))[0]
            # 40,000 copies a run would fill the disk.
            shutil.rmtree(os.path.join(work, "datos", "backups"), ignore_errors=True)
            return elapsed

        label = "{:,}".format(args.count)
        # (name, arrange, timed, limit in seconds or None)
        cases = [
            ("changes.stage, %s new" % label, lambda: scene.at(scene.base),
             lambda: request("changes.stage"), LIMIT),
            ("changes.unstage, %s new" % label, lambda: scene.at(scene.base, staged=True),
             lambda: request("changes.unstage"), LIMIT),
            ("changes.unstage, %s edited" % label,
             lambda: scene.at(scene.tracked, edited=True, staged=True),
             lambda: request("changes.unstage"), LIMIT),
            ("changes.discard, %s edited" % label, lambda: scene.at(scene.tracked, edited=True),
             discard, None),
            ("changes.discard, %s new" % label, lambda: scene.at(scene.base), discard, None),
        ]
        # (name, arrange, timed): timed with the cases, shown without a goal.
        references = [
            ("git checkout-index, %s edited" % label,
             lambda: scene.at(scene.tracked, edited=True),
             lambda: git(repo, GIT_DISCARD, scene.stdin)[0]),
        ]
        print("Staging, unstaging and discarding %d paths; minimum of %d runs of each, against "
              "the minimum of git update-index --add --remove -z --stdin of the same paths."
              % (args.count, args.runs))
        print("Load average: %.1f" % os.getloadavg()[0])
        base_runs, timings = [], {name: [] for name, _, _, _ in cases}
        timings.update({name: [] for name, _, _ in references})
        for _ in range(args.runs):
            base_runs.append(scene.baseline())
            for name, arrange, timed in [c[:3] for c in cases] + references:
                arrange()
                timings[name].append(timed())
        engine.close()
        base = min(base_runs)

        print("%-36s %10s %10s %8s %6s" % ("case", "engine ms", "git ms", "ratio", "goal"))
        missed = 0
        for name, _, _, limit in cases:
            ours = min(timings[name])
            ratio = ours / base
            over = ratio > GOAL or (limit is not None and ours > limit)
            missed += over
            print("%-36s %10.1f %10.1f %7.2fx %5.1fx%s" % (
                name, ours * 1000, base * 1000, ratio, GOAL,
                "  (over the goal)" if over else ""))
        print("goal: within %.0fx of the baseline, and under %.0f s but for a discard"
              % (GOAL, LIMIT))
        if missed:
            print("%d case(s) over their goal" % missed)
        for name, _, _ in references:
            ours = min(timings[name])
            print("%-36s %10.1f %10.1f %7.2fx  (git alone, for reference)" % (
                name, ours * 1000, base * 1000, ours / base))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

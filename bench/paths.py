#!/usr/bin/env python3
"""Staging, unstaging and discarding 40,000 paths in one request each, as after
an accidental "npm install": every case against one baseline, git's own index
update of the same paths by exact name,

    git update-index --add --remove -z --stdin

timed on the 40,000 untracked files (the work of staging them, without any
pathspec matching), with the spare heap room the engine gives its staging
runs (MALLOC_TOP_PAD_), so that it shows the engine's own cost. The cases:

- changes.stage of the 40,000 untracked files;
- changes.unstage of them once staged (what "Quitar todos" sends after
  "Incluir todos");
- changes.unstage of 40,000 tracked files, edited and staged;
- changes.discard of those 40,000 edited tracked files (after the preview,
  which is not timed; the request makes its backup copies);
- changes.discard of the 40,000 untracked files.

changes.stage of the 40,000 new files is also set against what a user would
type for them, timed in the same runs,

    git add node_modules

with a goal of its own (within 3x of it), and after each of its runs every
one of the paths must be in the index.

A discard copies every file before it touches the working tree (a clone of
its blocks where the file system offers one, else its bytes), and staging the
new files writes an object for each, as git's own staging does: those cases
have the ratios as their goals, without the 3 s limit of the others.

For reference, without a goal: git's own discard of the edited files,

    git checkout-index -f -u -z --stdin

which replaces them as the engine's discard does, with no backup. Where it
too is far over the goal, the time goes to the file system freeing the
replaced files' blocks (a disk mounted with online discard, each freed block
trimmed while the file is removed), not to the engine.

Each run starts from the same tree: the files are written again and the
commit, index and file dates set up outside the timing. The new files hold
text the repository has never stored, as new files do, so that staging them
writes 40,000 objects: what the runs before wrote is taken away before the
next. The minimum of the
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
# for a discard and the staging of new files (their copies and objects take
# the time the disk takes).
GOAL = 5.0
LIMIT = 3.0
BASELINE = ["update-index", "--add", "--remove", "-z", "--stdin"]
# What the engine sets in the environment of the git runs that stage
# (core/src/git/git.cpp).
ENGINE_HEAP = {"MALLOC_TOP_PAD_": "4194304"}
# git's own staging of the new files' folder, and the stage's goal against it.
GIT_ADD_FOLDER = ["add", "node_modules"]
FOLDER_GOAL = 3.0
GIT_DISCARD = ["checkout-index", "-f", "-u", "-z", "--stdin"]


class Engine(compare.Engine):
    """compare.py's engine, whose requests here must succeed: (seconds, result)."""

    def timed_call(self, method, params):
        elapsed, answer = super().timed_call(method, params)
        if "error" in answer:
            sys.exit("%s failed: %s" % (method, answer["error"]))
        return elapsed, answer["result"]


def git(repo, args, data=None, extra_env=None):
    env = dict(os.environ, **GIT_ENV, **(extra_env or {}))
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
# The untracked files' text, in no object of the repository.
NEW = "instalado ahora"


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
        git(repo, BASELINE, self.stdin, ENGINE_HEAP)
        git(repo, ["commit", "-q", "-m", "Dependencias"])
        self.tracked = git(repo, ["rev-parse", "HEAD"])[1]
        # git packs the objects of such a commit itself (its automatic upkeep
        # runs after a commit that leaves over 6,700 loose objects); it is off
        # here only so that it never runs during a timing.
        git(repo, ["repack", "-adq"])

    def drop_loose_objects(self):
        """What earlier runs stored: everything the commits need is packed."""
        objects = os.path.join(self.repo, ".git", "objects")
        for name in os.listdir(objects):
            if len(name) == 2:
                shutil.rmtree(os.path.join(objects, name))

    def at(self, commit, edited=False, staged=False):
        """HEAD and the index at `commit`, the files written again (in their
        first version with their dates in the index when tracked, new text
        otherwise), then edited and staged when asked."""
        shutil.rmtree(os.path.join(self.repo, "node_modules"), ignore_errors=True)
        git(self.repo, ["reset", "-q", "--soft", commit])
        git(self.repo, ["read-tree", "HEAD"])
        self.drop_loose_objects()
        write_tree(self.repo, self.paths, "uno" if commit == self.tracked else NEW)
        git(self.repo, ["update-index", "-q", "--refresh"])
        if edited:
            write_tree(self.repo, self.paths, EDITED)
        if staged:
            git(self.repo, BASELINE, self.stdin, ENGINE_HEAP)

    def baseline(self):
        self.at(self.base)
        return git(self.repo, BASELINE, self.stdin, ENGINE_HEAP)[0]

    def folder_add(self):
        self.at(self.base)
        return git(self.repo, GIT_ADD_FOLDER)[0]

    def all_staged(self):
        """Exits unless every path is in the index."""
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=self.repo, check=True,
                                stdout=subprocess.PIPE).stdout.split(b"\0")
        missing = set(p.encode() for p in self.paths) - set(listed)
        if missing:
            sys.exit("changes.stage left %d of %d paths out of the index, %s among them"
                     % (len(missing), len(self.paths), sorted(missing)[0].decode()))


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

        def stage():
            elapsed = request("changes.stage")
            scene.all_staged()
            return elapsed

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
            ("changes.stage, %s new" % label, lambda: scene.at(scene.base), stage, None),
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
        base_runs, folder_runs, timings = [], [], {name: [] for name, _, _, _ in cases}
        timings.update({name: [] for name, _, _ in references})
        for _ in range(args.runs):
            base_runs.append(scene.baseline())
            folder_runs.append(scene.folder_add())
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
        print("goal: within %.0fx of the baseline, and under %.0f s but for a discard and "
              "the staging of new files" % (GOAL, LIMIT))
        stage_name = cases[0][0]
        ours, theirs = min(timings[stage_name]), min(folder_runs)
        over = ours / theirs > FOLDER_GOAL
        missed += over
        print("%-36s %10.1f %10.1f %7.2fx %5.1fx%s  (against git add of their folder; every "
              "path in the index)" % (stage_name, ours * 1000, theirs * 1000, ours / theirs,
                                      FOLDER_GOAL, "  (over the goal)" if over else ""))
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

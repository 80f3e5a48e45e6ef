#!/usr/bin/env bash
# Times engine requests against the raw git commands doing the same reading,
# on a large generated repository kept under the build folder, with full
# refreshes through the app's model on the same repository, then the parsing of
# the assistant program's stream-json output.
# Usage: bench/run.sh <build-dir>
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <build-dir>" >&2
    exit 2
fi
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
agent="$build/bin/lumvane-agent"
if [ ! -x "$agent" ]; then
    echo "$agent is missing: build first (make build)" >&2
    exit 1
fi

repo="$build/bench/repo"
# Bump when make_repo.py changes, so that the cached repository is rebuilt.
version=1
stamp="$repo/.git/lumvane-bench-version"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$version" ]; then
    echo "Generating the benchmark repository in $repo (about a minute)..."
    rm -rf "$repo"
    mkdir -p "$repo"
    git -C "$repo" init -q -b main
    git -C "$repo" config gc.auto 0
    python3 "$here/make_repo.py" | git -C "$repo" fast-import --quiet
    git -C "$repo" reset -q --hard main
    # What the engine writes when it first registers a repository.
    git -C "$repo" commit-graph write --reachable
    echo "$version" >"$stamp"
fi

status=0
python3 "$here/compare.py" --agent "$agent" --repo "$repo" || status=$?

# The app's case: full refreshes through the application model, with the longest stall of
# its main thread.
app_bench="$build/bench/lumvane-app-bench"
if [ -x "$app_bench" ]; then
    echo
    "$app_bench" --agent "$agent" --repo "$repo" || status=$?
else
    echo "$app_bench is missing: the app's case is skipped" >&2
fi

# The app's start, on a virtual X server: from the process's start to the window's first paint,
# with the real engine answering.
paint_bench="$build/bench/lumvane-first-paint-bench"
if [ -x "$paint_bench" ]; then
    echo
    xvfb-run -a "$paint_bench" --agent "$agent" || status=$?
else
    echo "$paint_bench is missing: the app's start case is skipped" >&2
fi

# Reading the assistant program's output: stream-json parsing speed.
"$build/bench/assistant/assistant_stream_bench"

# Reading the assistant's files: transcripts and the session listing.
bash "$here/assistant/run.sh" "$build"
exit $status

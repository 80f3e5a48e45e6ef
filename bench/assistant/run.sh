#!/usr/bin/env bash
# Times the reading of the assistant's files on generated inputs kept under
# the build folder. Usage: bench/assistant/run.sh <build-dir>
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <build-dir>" >&2
    exit 2
fi
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
bench="$build/bench/assistant/assistant_bench"
if [ ! -x "$bench" ]; then
    echo "$bench is missing: build first (make build)" >&2
    exit 1
fi

data="$build/bench/assistant/data"
# Bump when make_inputs.py changes, so that the inputs are made again.
version=1
stamp="$data/version"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$version" ]; then
    echo "Generating the assistant benchmark inputs in $data (about a minute)..."
    rm -rf "$data"
    mkdir -p "$data"
    python3 "$here/make_inputs.py" "$data"
    echo "$version" >"$stamp"
fi

# Warm page cache.
cat "$data"/transcript-*.jsonl >/dev/null
echo "== 100 MB transcript"
"$bench" latest "$data/transcript-100mb.jsonl"
echo "== peak resident memory of load_latest(50) (goal: within 10 %)"
small=$("$bench" rss "$data/transcript-10mb.jsonl")
large=$("$bench" rss "$data/transcript-100mb.jsonl")
echo "10 MB transcript: $small KiB; 100 MB transcript: $large KiB"
echo "== 1,000 transcripts in 20 project folders"
"$bench" scan "$data/projects" "$data/claude-chats"

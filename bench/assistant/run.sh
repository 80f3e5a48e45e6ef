#!/usr/bin/env bash
# Times the reading of the assistant's files on generated inputs kept under
# the build folder, then counts the engine's chat events for one long reply
# of the real claude program against the fake of its service.
# Usage: bench/assistant/run.sh <build-dir>
set -euo pipefail

here=$(dirname "$(realpath "$0")")
source "$here/../common.sh"
bench_build_dir "$@"
bench="$build/bench/assistant/assistant_bench"
bench_require "$bench"

data="$build/bench/assistant/data"
# Bump when make_inputs.py changes, so that the inputs are made again.
version=1
bench_generate "$data" "$data/version" "$version" \
    "Generating the assistant benchmark inputs in $data (about a minute)..." \
    python3 "$here/make_inputs.py" "$data"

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
echo "== claude.event notifications for a 10,000-line reply streamed at full speed"
agent="$build/bin/lumvane-agent"
bench_require "$agent"
python3 "$here/stream_events.py" --agent "$agent"
echo "== a 200 MB record, a pipe and a link in the assistant's project folder"
python3 "$here/hostile_files.py" --agent "$agent" \
    --claude "$here/../../tools/claude/node_modules/.bin/claude"

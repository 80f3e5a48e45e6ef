#!/usr/bin/env bash
# Times engine requests against the raw git commands doing the same reading,
# on a large generated repository kept under the build folder, with full
# refreshes through the app's model on the same repository, then the parsing of
# the assistant program's stream-json output.
# Usage: bench/run.sh <build-dir>
set -euo pipefail

here=$(dirname "$(realpath "$0")")
source "$here/common.sh"
bench_build_dir "$@"
agent="$build/bin/lumvane-agent"
bench_require "$agent"

# An empty repository that never packs on its own, so that timings do not catch a gc.
new_repo() {
    git -C "$1" init -q -b main
    git -C "$1" config gc.auto 0
}

make_repo() {
    new_repo "$repo"
    python3 "$here/make_repo.py" | git -C "$repo" fast-import --quiet
    git -C "$repo" reset -q --hard main
    # What the engine writes when it first registers a repository.
    git -C "$repo" commit-graph write --reachable
}

make_wide() {
    new_repo "$wide"
    python3 "$here/make_wide.py" "$wide" --part tracked
    git -C "$wide" add -A
    git -C "$wide" -c user.name=Ana -c user.email=ana@example.com commit -q -m "Proyecto"
    python3 "$here/make_wide.py" "$wide" --part untracked
}

repo="$build/bench/repo"
# Bump when make_repo.py changes, so that the cached repository is rebuilt.
version=1
bench_generate "$repo" "$repo/.git/lumvane-bench-version" "$version" \
    "Generating the benchmark repository in $repo (about a minute)..." make_repo

# A project folder with a node_modules of 100,000 untracked files and one
# 20,000-line tracked file.
wide="$build/bench/wide"
wide_version=1
bench_generate "$wide" "$wide/.git/lumvane-bench-version" "$wide_version" \
    "Generating the 100,000-file working tree in $wide..." make_wide

# A project folder with 5,000 untracked files and nothing else changed, for the launch case.
changes="$build/bench/changes5k"
changes_version=1
make_changes() {
    new_repo "$changes"
    python3 "$here/make_wide.py" "$changes" --part tracked
    git -C "$changes" add -A
    git -C "$changes" -c user.name=Ana -c user.email=ana@example.com commit -q -m "Proyecto"
    python3 "$here/make_wide.py" "$changes" --part untracked --untracked 5000
}
bench_generate "$changes" "$changes/.git/lumvane-bench-version" "$changes_version" \
    "Generating the 5,000-change working tree in $changes..." make_changes

# A copy of the large repository with the references of a long-lived project: 1,000 annotated
# tags over its main line and an orphan branch of 3,000 commits holding the newest commit, for
# the launch case (reading the history of every reference walks from each of them).
refs="$build/bench/refs"
refs_version=1
make_refs() {
    rmdir "$refs"
    git clone -q "$repo" "$refs"
    git -C "$refs" config gc.auto 0
    git -C "$refs" rev-list --first-parent main |
        python3 "$here/make_refs.py" --after "$(git -C "$refs" log -1 --format=%ct main)" |
        git -C "$refs" fast-import --quiet
    git -C "$refs" commit-graph write --reachable
}
bench_generate "$refs" "$refs/.git/lumvane-bench-version" "$refs_version" \
    "Generating the repository with 1,000 tags and an orphan branch in $refs..." make_refs

status=0

# Runs one of the app's cases when its program was built (it needs Qt), noting a failure in
# `status` without stopping the other cases.
# Usage: app_case <program> <case name> <command...>
app_case() {
    local program=$1 name=$2
    shift 2
    if [ -x "$program" ]; then
        echo
        "$@" || status=$?
    else
        echo "$program is missing: $name case is skipped" >&2
    fi
}

python3 "$here/compare.py" --agent "$agent" --repo "$repo" --wide "$wide" || status=$?

# Staging, unstaging and discarding 40,000 paths in one request each, against git's index
# update of the same paths by exact name.
echo
python3 "$here/paths.py" --agent "$agent" || status=$?

# The host itself: a request behind 1,000 others, and a fresh engine's first answer; again on
# two cores only, as on a slower machine.
echo
python3 "$here/host.py" --agent "$agent" || status=$?
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
    echo "The same on two cores (taskset -c 0,1):"
    taskset -c 0,1 python3 "$here/host.py" --agent "$agent" || status=$?
fi

# The app's case: full refreshes through the application model, with the longest stall of
# its main thread.
app_bench="$build/bench/lumvane-app-bench"
app_case "$app_bench" "the app's" "$app_bench" --agent "$agent" --repo "$repo"

# The history screen with the 300 rows of the same repository: building the list and its first
# paint.
history_bench="$build/bench/lumvane-history-bench"
app_case "$history_bench" "the history screen's" "$history_bench" --agent "$agent" --repo "$repo"

# The changes screen and the diff view with 10,000 files and 10,000 lines: first paint and the
# longest stall.
changes_bench="$build/bench/lumvane-changes-bench"
app_case "$changes_bench" "the changes screen's" "$changes_bench"

# The chat transcript with 2,000 items, 200 of them tool rows open on 300 edit lines: first paint
# and the paint of each step of a scroll from top to bottom.
chat_bench="$build/bench/lumvane-chat-bench"
app_case "$chat_bench" "the chat transcript's" "$chat_bench"

# Answers of 180,000 characters of emphasis marks that close nothing, as one line and as 10,000
# lines, in the AI sheet and in a chat transcript: first paint and the longest stall.
answer_bench="$build/bench/lumvane-answer-bench"
app_case "$answer_bench" "the long answers'" "$answer_bench"

# The coding screen over a 2,000-item chat beside a 10,000-file status: building it to the first
# paint of the chat, and the longest stall.
code_bench="$build/bench/lumvane-code-bench"
app_case "$code_bench" "the coding screen's" "$code_bench"

# A streamed reply of 10,000 lines shown in a chat pane, through the real engine, the pinned
# claude program and its fake service: the longest stall of the main thread.
stream_bench="$build/bench/lumvane-chat-stream-bench"
app_case "$stream_bench" "the chat pane's stream" "$stream_bench"

# The app's start, on a virtual X server: from the process's start to the window's first paint,
# with the real engine answering.
paint_bench="$build/bench/lumvane-first-paint-bench"
app_case "$paint_bench" "the app's start" \
    "$here/../clients/desktop/test-support/run-with-xvfb.sh" "$paint_bench" --agent "$agent"

# The settings screen: building it and switching between its sections, to the first paint, with
# the real engine and the pinned assistant program.
settings_bench="$build/bench/lumvane-settings-bench"
app_case "$settings_bench" "the settings screen's" "$settings_bench" --agent "$agent" \
    --claude "$here/../tools/claude/node_modules/.bin/claude"

# The whole app as a user sees it, fresh starts on a virtual X server: launch to the start
# screen, the card to the history rows (also on the repository with many references) and to the
# changes rows, and the memory settled; tig and gitk side by side when installed (`make bench`
# installs them).
lumvane_app="$build/bin/lumvane"
if [ -x "$lumvane_app" ]; then
    echo
    "$here/../clients/desktop/test-support/run-with-xvfb.sh" dbus-run-session -- \
        /usr/bin/python3 "$here/launch.py" --lumvane "$lumvane_app" --agent "$agent" \
        --history-repo "$repo" --refs-repo "$refs" --changes-repo "$changes" || status=$?
else
    echo "$lumvane_app is missing: the launch case is skipped" >&2
fi

# Reading the assistant program's output: stream-json parsing speed.
"$build/bench/assistant/assistant_stream_bench"

# Reading the assistant's files: transcripts and the session listing; the chat events of one
# long reply.
bash "$here/assistant/run.sh" "$build"
exit $status

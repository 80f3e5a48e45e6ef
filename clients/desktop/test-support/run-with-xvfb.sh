#!/bin/sh
# Runs a command on a virtual X server of its own. The server picks a free display number and
# reports it (-displayfd), so two runs never race for the same display.
#
# Usage: run-with-xvfb.sh <command> [arguments...]
set -u

work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The server writes the number once it accepts connections.
tries=0
until [ -s "$work/display" ] && grep -q '^[0-9][0-9]*$' "$work/display"; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done

DISPLAY=":$(head -n 1 "$work/display")" "$@"
status=$?
# A server that went away under the command explains its failure better than the command can.
if [ "$status" -ne 0 ] && ! kill -0 "$server" 2>/dev/null; then
  echo "The virtual X server ended during the run:" >&2
  cat "$work/xvfb.log" >&2
fi
exit "$status"

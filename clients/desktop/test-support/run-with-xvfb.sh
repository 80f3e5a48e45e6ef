#!/bin/sh
# Runs a command on a virtual X server of its own.
#
# The display number is picked at random from a high range and named to the server, which
# takes the display's lock before it makes its socket; when the number is taken the server
# exits and another is tried. (A server left to find a free number itself, with -displayfd
# alone, tries the low numbers in turn and may remove the socket of a live server there while
# it does, so that server's later clients cannot connect.) The server reports the number once
# it accepts connections.
#
# Usage: run-with-xvfb.sh <command> [arguments...]
set -u

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A number from 100 to 899 that no lock file claims at the moment.
pick_display() {
  while :; do
    number=$(( ($(od -An -N2 -tu2 /dev/urandom) % 800) + 100 ))
    [ -e "/tmp/.X$number-lock" ] || break
  done
  echo "$number"
}

attempt=0
display=""
while [ -z "$display" ]; do
  attempt=$((attempt + 1))
  number=$(pick_display)
  : >"$work/display"
  # No reset when the last client leaves: a client starting just then would be refused.
  Xvfb ":$number" -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
  server=$!
  tries=0
  while :; do
    if [ -s "$work/display" ] && grep -q '^[0-9][0-9]*$' "$work/display"; then
      display=":$(head -n 1 "$work/display")"
      break
    fi
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
      kill "$server" 2>/dev/null
      wait "$server" 2>/dev/null
      server=""
      break
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  if [ -z "$display" ] && [ "$attempt" -ge 10 ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
done

DISPLAY="$display" "$@"
status=$?
# When the command failed, say whether its server was still there to be reached.
if [ "$status" -ne 0 ]; then
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The virtual X server $display ended during the run:" >&2
    cat "$work/xvfb.log" >&2
  elif [ ! -S "/tmp/.X11-unix/X${display#:}" ]; then
    echo "The socket of the virtual X server $display was removed during the run." >&2
  fi
fi
exit "$status"

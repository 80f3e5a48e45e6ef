#!/bin/sh
# Runs a test program in its own D-Bus session with an unlocked gnome-keyring (the Secret
# Service), all of it in a throw-away home, so the real keyring code is tested and the user's
# keyring is never touched. The keyring daemon ends with the program.
# Usage: run-with-keyring.sh <program> [arguments...]
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
export HOME="$scratch/home"
# Tests look here to show that no secret reached the disk.
export LUMVANE_KEYRING_HOME="$HOME"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The keyring backend is chosen by desktop; none is named here.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION DISPLAY WAYLAND_DISPLAY

dbus-run-session -- sh -c '
  echo keyring-password | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
  keyring=$!
  # Ready once it owns the Secret Service name on this bus.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ $tries -gt 500 ]; then echo "gnome-keyring-daemon did not start" >&2; break; fi
    sleep 0.01
  done
  "$@"
  status=$?
  kill $keyring 2>/dev/null
  wait $keyring 2>/dev/null
  exit $status' sh "$@"

#!/bin/sh
# Runs a test program in its own D-Bus session with an unlocked gnome-keyring (the Secret
# Service), all of it in a throw-away home, so the real keyring code is tested and the user's
# keyring is never touched.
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
  echo keyring-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"

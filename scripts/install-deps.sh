#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# packages already present are skipped, so a warm machine starts at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates clang-format openssh-client
  nlohmann-json3-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev libicu-dev
  libpcre2-dev libasio-dev libssl-dev uuid-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qcoro-qt6-dev
  qtkeychain-qt6-dev libgl-dev
  breeze-icon-theme fonts-dejavu-core
  xvfb xauth dbus dbus-x11 gnome-keyring
  qt6-translations-l10n at-spi2-core python3-pyatspi python3-gi
  python3 desktop-file-utils
  fuse3 libfuse3-dev
)

# Node and npm install the assistant's program below; an npm already on the
# machine (from any source) is kept.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Faltan paquetes (${missing[*]}); ejecuta este script como root." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The assistant's command-line program for the tests of one-shot AI runs,
# pinned by tools/claude/package-lock.json.
claude_dir="$(cd "$(dirname "$0")/.." && pwd)/tools/claude"
claude_bin="$claude_dir/node_modules/.bin/claude"
claude_pinned="$(sed -n 's|.*"@anthropic-ai/claude-code": *"\([^"]*\)".*|\1|p' "$claude_dir/package.json")"
claude_runs() {
  # A throw-away home, so the check leaves nothing in the user's. An older
  # copy left by an earlier pin counts as missing.
  local home version status
  home="$(mktemp -d)"
  version="$(HOME="$home" "$claude_bin" --version 2>/dev/null)"
  status=$?
  rm -rf "$home"
  [ $status -eq 0 ] && [[ "$version" == "$claude_pinned "* ]]
}
if ! claude_runs; then
  # npm's handling of install scripts differs between versions and users (root
  # runs them as the folder's owner), so the package's own install step, which
  # puts the native program in place, is run here instead.
  (cd "$claude_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  (cd "$claude_dir/node_modules/@anthropic-ai/claude-code" && node install.cjs)
  claude_runs || { echo "No se pudo instalar el programa de Claude Code." >&2; exit 1; }
fi

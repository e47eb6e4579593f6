#!/usr/bin/env bash
# "Match My Computer" on the desktop, under Xvfb with a private session bus
# and a stand-in settings portal: the library window shows dark while the
# desktop prefers dark, and turns light when the desktop's choice changes.
#
#   tests/desktop/colour_scheme.sh [path/to/orvelle-desktop]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(realpath "${1:-$here/../../build/bin/orvelle-desktop}")"

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (scripts/deps installs xvfb)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$program"
fi
if [ -z "${COLOUR_SCHEME_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "dbus-run-session is not installed; colour scheme test skipped"; exit 0; }
  COLOUR_SCHEME_BUS=1 exec dbus-run-session -- "$0" "$program"
fi

work="$(mktemp -d)"
cleanup() {
  [ -n "${portal:-}" ] && kill "$portal" 2>/dev/null
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT
cc "$here/fake_portal.c" -o "$work/fake_portal" $(pkg-config --cflags --libs gio-2.0)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ORVELLE_DESKTOP_TEST_SCRIPT="$here/colour_scheme_page.js"

"$work/fake_portal" &
portal=$!
sleep 0.5
"$program" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
for _ in $(seq 1 250); do
  grep -q '^SCHEME changed' "$work/out.txt" && break
  sleep 0.1
done
expected=$'SCHEME start dark\nSCHEME changed light'
got="$(grep '^SCHEME' "$work/out.txt" || true)"
if [ "$got" != "$expected" ]; then
  echo "colour scheme: expected"$'\n'"$expected"$'\n'"got"$'\n'"$got" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
echo "colour scheme: the library followed the desktop from dark to light"

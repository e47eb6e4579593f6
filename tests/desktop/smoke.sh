#!/usr/bin/env bash
# Smoke test of orvelle-desktop under Xvfb, in the C.UTF-8 locale: it starts
# on a temporary home, shows the library window, opens a book window that starts hidden and shows
# itself when its page is ready and is heard on the window bus, opens the
# sample book and types into it until the library holds the text, and quits through the closing
# handshake (every window answers) with exit code 0.
#
#   tests/desktop/smoke.sh [path/to/orvelle-desktop]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="${1:-$here/../../build/bin/orvelle-desktop}"
program="$(realpath "$program")"

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (scripts/deps installs xvfb)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$program"
fi

work="$(mktemp -d)"
# The web view's helper processes may still be finishing their caches.
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ORVELLE_DESKTOP_TEST_SCRIPT="$here/smoke_page.js"
# The default locale of many machines and containers: no language in it.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
log="$work/out.txt"

"$program" >"$log" 2>"$work/err.txt" &
pid=$!

waitFor() {  # a line matching $1 in the log, within about $2 seconds
  for _ in $(seq 1 $(($2 * 10))); do
    grep -qE "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: no line matching '$1'" >&2
  echo "--- output" >&2; cat "$log" >&2; echo "--- errors" >&2; tail -n 20 "$work/err.txt" >&2
  return 1
}

waitFor '^main shown visible$' 30
waitFor '^main view ' 30
grep -q '^main view ready$' "$log" || { echo "FAIL: the library view did not start" >&2; cat "$log" >&2; exit 1; }
waitFor '^main opened book-n[a-z0-9]+$' 30
book="$(sed -nE 's/^main opened (book-n[a-z0-9]+)$/\1/p' "$log")"
waitFor "^$book started hidden\$" 30
waitFor "^$book shown visible\$" 30
waitFor "^main heard $book\$" 30
waitFor "^$book ready\$" 30
waitFor '^main opened sample book-[a-z0-9]+$' 30
sample="$(sed -nE 's/^main opened sample (book-[a-z0-9]+)$/\1/p' "$log")"
waitFor "^$sample view ready\$" 30
waitFor "^$sample saved typed text\$" 30

# The session asks the program to end: every page is asked and answers.
kill -TERM "$pid"
set +e
wait "$pid"
code=$?
set -e
pid=
grep -q '^main closing quit$' "$log" || { echo "FAIL: the library window was not asked to close" >&2; cat "$log" >&2; exit 1; }
for label in "$book" "$sample"; do
  grep -q "^$label closing quit\$" "$log" || { echo "FAIL: the book window $label was not asked to close" >&2; cat "$log" >&2; exit 1; }
done
if [ "$code" -ne 0 ]; then
  echo "FAIL: orvelle-desktop ended with $code" >&2
  tail -n 20 "$work/err.txt" >&2
  exit 1
fi
echo "desktop smoke test passed"

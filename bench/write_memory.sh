#!/bin/sh
# Peak memory of `orvelle serve` while the page writes one large book: one
# ov_write of MEGABYTES of bytes with a backup copy, as a save does. Prints
# the server's peak resident size (VmHWM) before and after the write, and
# how many times the body that growth is. Never run by the tests.
#
#   bench/write_memory.sh [MEGABYTES]     (default 300)
#   ORVELLE_BIN=path/to/orvelle bench/write_memory.sh
set -eu
MB=${1:-300}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${ORVELLE_BIN:-$HERE/../build/bin/orvelle}
WORK=$(mktemp -d)
SERVER=
cleanup() {
  if [ -n "$SERVER" ]; then kill -INT "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME"
head -c $((MB * 1048576)) /dev/urandom > "$WORK/body"

"$BIN" serve > "$WORK/out" 2> "$WORK/err" &
SERVER=$!
ADDRESS=
for _ in $(seq 100); do
  ADDRESS=$(grep -o 'http://127\.0\.0\.1:[0-9]*/[0-9a-f]*/' "$WORK/out" || true)
  [ -n "$ADDRESS" ] && break
  sleep 0.1
done
[ -n "$ADDRESS" ] || { echo "orvelle serve printed no address" >&2; cat "$WORK/err" >&2; exit 1; }

peak() { awk '/^VmHWM/ { print $2 }' "/proc/$SERVER/status"; }
BEFORE=$(peak)
BOOK="$HOME/Documents/Orvelle Books/Big.orvelle"
STATUS=$(curl -s -o "$WORK/answer" -w '%{http_code}' \
  -H 'Content-Type: application/octet-stream' \
  -H "x-path: $(printf '%s' "$BOOK" | sed 's/ /%20/g')" \
  -H 'x-backup: save' -H 'x-limit: 0' \
  --data-binary @"$WORK/body" "${ADDRESS}ov/ov_write")
AFTER=$(peak)
[ "$STATUS" = 200 ] || { echo "ov_write answered $STATUS: $(cat "$WORK/answer")" >&2; exit 1; }
cmp -s "$WORK/body" "$BOOK" || { echo "the stored book differs from the body" >&2; exit 1; }

echo "body:            $MB MB"
echo "peak before:     $((BEFORE / 1024)) MB"
echo "peak after:      $((AFTER / 1024)) MB"
awk -v b="$BEFORE" -v a="$AFTER" -v mb="$MB" \
  'BEGIN { printf "growth:          %d MB, %.2f times the body\n", (a - b) / 1024, (a - b) / 1024 / mb }'

#!/bin/sh
# Our main jobs on the corpus novel beside the tools authors compare us with,
# in one run: each job is a whole process, measured by processor time (user +
# system, all threads) and peak resident memory. The jobs take turns round by
# round, so a busy moment of the machine falls on all of them alike; each
# job's median over the rounds is printed, then the ratios: ours against our
# budgets, and how many times faster than the other tool doing the same kind
# of work ours is, against what we aim for.
# Installs nothing: a tool that is not installed is named and left out
# (scripts/deps --compare installs pandoc and LibreOffice Writer).
#
#   bench/compare.sh [ROUNDS]          (default 5)
#   ORVELLE_BIN=path/to/orvelle bench/compare.sh
#
#   ours   epub5   orvelle generate, EPUBs for Kindle, Apple, Nook, Kobo, Google
#   ours   docx    orvelle import of the novel as a Word manuscript
#   ours   print   orvelle generate --print, the print PDF at 6 x 9 in
#   pandoc epub    pandoc, one EPUB of the novel (from its Markdown)
#   mammoth docx   mammoth, the Word manuscript to HTML (node_modules' copy when
#                  none is installed)
#   office print   LibreOffice, the Word manuscript to PDF
set -eu
ROUNDS=${1:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${ORVELLE_BIN:-$HERE/../build/bin/orvelle}
CORPUS=${ORVELLE_CORPUS:-$HERE/../../shared/corpus}
DOCX=$CORPUS/pride-and-prejudice.docx
MD=$CORPUS/pride-and-prejudice.md
TIME=/usr/bin/time

for need in "$BIN" "$DOCX" "$TIME"; do
  [ -e "$need" ] || { echo "compare.sh: $need is missing" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
# Office keeps a profile; a fresh one per run keeps the user's untouched.
export HOME="$WORK/home"
mkdir -p "$HOME"

# The book our jobs read: the manuscript imported once, set at 6 x 9 in.
"$BIN" import "$DOCX" -o "$WORK/novel.orvelle" > /dev/null
BOOK=$WORK/novel.orvelle
if command -v unzip > /dev/null && command -v jq > /dev/null; then
  unzip -p "$WORK/novel.orvelle" book.json | jq '.print = ((.print // {}) + {"trim": "6x9"})' > "$WORK/novel.json"
  PRINT_BOOK=$WORK/novel.json
else
  echo "unzip or jq is not installed: the print job keeps the book's own trim size" >&2
  PRINT_BOOK=$BOOK
fi

# name|command; run from $WORK/out, emptied before each job.
JOBS="ours-epub5|\"$BIN\" generate \"$BOOK\" --platform kindle,apple,nook,kobo,google -o ."
JOBS="$JOBS
ours-docx|\"$BIN\" import \"$DOCX\" -o novel.orvelle"
JOBS="$JOBS
ours-print|\"$BIN\" generate \"$PRINT_BOOK\" --print -o ."
MISSING=
if command -v pandoc > /dev/null && [ -e "$MD" ]; then
  JOBS="$JOBS
pandoc-epub|pandoc \"$MD\" -o novel.epub"
else MISSING="$MISSING pandoc"; fi
# mammoth: installed, or the copy the page tests use (npm ci).
MAMMOTH=$(command -v mammoth || true)
[ -z "$MAMMOTH" ] && [ -x "$HERE/../node_modules/.bin/mammoth" ] && MAMMOTH=$HERE/../node_modules/.bin/mammoth
if [ -n "$MAMMOTH" ]; then
  JOBS="$JOBS
mammoth-docx|\"$MAMMOTH\" \"$DOCX\" novel.html"
else MISSING="$MISSING mammoth"; fi
OFFICE=$(command -v soffice || command -v libreoffice || true)
if [ -n "$OFFICE" ]; then
  JOBS="$JOBS
office-print|\"$OFFICE\" --headless --convert-to pdf --outdir . \"$DOCX\""
else MISSING="$MISSING LibreOffice"; fi
[ -n "$MISSING" ] && echo "not installed, left out:$MISSING" >&2

# One line per run: name cpu-seconds peak-kB wall-seconds status.
: > "$WORK/runs"
round=1
while [ "$round" -le "$ROUNDS" ]; do
  echo "$JOBS" | while IFS='|' read -r name command; do
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    status=0
    (cd "$WORK/out" && eval "$TIME -f '%U %S %M %e' -o '$WORK/one' $command" > /dev/null 2> "$WORK/err") || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$name failed (exit $status):" >&2
      cat "$WORK/err" >&2
    fi
    awk -v n="$name" -v s="$status" 'END { printf "%s %.3f %d %.3f %d\n", n, $1 + $2, $3, $4, s }' "$WORK/one" >> "$WORK/runs"
  done
  round=$((round + 1))
done

# Medians, then the ratios. Budgets in seconds of processor time.
awk -v rounds="$ROUNDS" '
function median(list, n,    i, j, t, a) {
  split(list, a, " ")
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
  if (!($1 in count)) order[++jobs] = $1
  count[$1]++; cpu[$1] = cpu[$1] " " $2; wall[$1] = wall[$1] " " $4
  if ($3 > peak[$1]) peak[$1] = $3
  if ($5 != 0) failed[$1]++
}
END {
  budget["ours-epub5"] = 0.30; budget["ours-docx"] = 0.15; budget["ours-print"] = 0.45
  rival["ours-epub5"] = "pandoc-epub"; rival["ours-docx"] = "mammoth-docx"; rival["ours-print"] = "office-print"
  # How many times faster than the other tool each job is meant to be; the
  # print job has its budget alone.
  aim["ours-epub5"] = 5; aim["ours-docx"] = 6
  printf "%-14s %10s %10s %10s   (median of %d rounds)\n", "job", "cpu s", "wall s", "peak MB", rounds
  for (k = 1; k <= jobs; k++) {
    j = order[k]
    c[j] = median(cpu[j], count[j]); w = median(wall[j], count[j])
    printf "%-14s %10.3f %10.3f %10.1f%s\n", j, c[j], w, peak[j] / 1024, failed[j] ? "   FAILED " failed[j] "x" : ""
  }
  print ""
  for (k = 1; k <= jobs; k++) {
    j = order[k]
    if (!(j in budget)) continue
    printf "%-14s %.3f s of %.2f s budget: %.2fx, %s; peak %.0f MB of 150 MB\n", j, c[j], budget[j], c[j] / budget[j],
           c[j] <= budget[j] ? "within" : "OVER", peak[j] / 1024
    r = rival[j]
    if (!(r in c) || c[j] <= 0) continue
    printf "%-14s %.1fx faster than %s", "", c[r] / c[j], r
    if (j in aim) printf " (aim %dx: %s)", aim[j], ((c[r] / c[j] >= aim[j]) ? "met" : "NOT met")
    printf "\n"
  }
}' "$WORK/runs"

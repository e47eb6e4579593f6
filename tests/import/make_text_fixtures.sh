#!/bin/sh
# Rebuilds the RTF and EPUB fixtures of the text readers from their Markdown
# source with pandoc (Debian's package). The tests read only the committed
# outputs. SOURCE_DATE_EPOCH keeps the dates inside the files fixed.
set -eu
cd "$(dirname "$0")/fixtures"
export SOURCE_DATE_EPOCH=1767225600
pandoc --standalone text_manuscript.md -o text_manuscript.rtf
pandoc text_manuscript.md -o text_manuscript.epub

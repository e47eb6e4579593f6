#!/bin/sh
# Rebuilds the Word and OpenDocument fixtures in fixtures/ from their Markdown
# sources with pandoc (Debian's package: apt-get install pandoc) and, where it
# is installed, LibreOffice. The tests read only the committed outputs, so
# neither tool is needed to run them.
# SOURCE_DATE_EPOCH keeps the dates inside the files fixed.
set -eu
cd "$(dirname "$0")/fixtures"
export SOURCE_DATE_EPOCH=1767225600

# The lamp picture the manuscript shows: a 1x1 PNG.
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==' |
    base64 -d > pixel.png

# Headings, emphasis, small caps, underline, a footnote, tracked changes, a
# comment, a quote, nested lists, a table, a picture, a link and one of the
# program's own conversation styles.
pandoc manuscript.md -o manuscript.docx
pandoc manuscript.md -o manuscript.odt

# No heading styles at all: chapters come from "Chapter N" lines.
pandoc chapters.md -o chapters.docx
pandoc chapters.md -o chapters.odt

# The same manuscript as LibreOffice writes it (apt-get install
# libreoffice-writer-nogui): its OpenDocument text has automatic list styles,
# split and continued lists, tracked changes and annotations; its Word file
# has LibreOffice's own parts. LibreOffice 7.4 copies the first footnote's text
# into the second when it reads pandoc's Word file; the tests allow for that.
if command -v soffice > /dev/null; then
    work=$(mktemp -d)
    cp manuscript.docx "$work/lo-manuscript.docx"
    soffice --headless --norestore --convert-to odt --outdir "$work" "$work/lo-manuscript.docx" > /dev/null
    mkdir "$work/docx"
    soffice --headless --norestore --convert-to 'docx:MS Word 2007 XML' --outdir "$work/docx" \
        "$work/lo-manuscript.odt" > /dev/null
    cp "$work/lo-manuscript.odt" lo-manuscript.odt
    cp "$work/docx/lo-manuscript.docx" lo-manuscript.docx
    rm -rf "$work"
else
    echo "soffice not found: the LibreOffice fixtures were left as they are" >&2
fi

#!/usr/bin/env bash
# The Debian package installs a working Orvelle: it is built, unpacked into a
# scratch root (as dpkg would lay it out, without touching this machine),
# its metadata checked, and both programs started from there. The desktop
# program runs the whole smoke test from the installed copy, so it must find
# its page and assets under the installed prefix, not in the source tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
package=$(scripts/package | tail -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"

fail() { echo "package: $*" >&2; exit 1; }
version=$(dpkg-deb -f "$package" Version)
depends=$(dpkg-deb -f "$package" Depends)
[ "$(dpkg-deb -f "$package" Package)" = orvelle ] || fail "the package is not named orvelle"
for lib in libwebkit2gtk-4.1 libgtk-3 libsqlite3 libsodium libcurl libvips; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
for file in usr/bin/orvelle usr/bin/orvelle-desktop usr/share/orvelle/page/index.html \
  usr/share/applications/app.orvelle.desktop.desktop usr/share/mime/packages/orvelle.xml \
  usr/share/icons/hicolor/scalable/apps/app.orvelle.desktop.svg; do
  [ -e "$root/$file" ] || fail "$file is missing"
done
ls "$root"/usr/share/orvelle/print/fonts/*.ttf >/dev/null 2>&1 || fail "the print fonts are missing"
[ -d "$root/usr/share/orvelle/hyphenation" ] || fail "the hyphenation patterns are missing"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/app.orvelle.desktop.desktop"
fi
grep -q 'MimeType=application/x-orvelle-book;' "$root/usr/share/applications/app.orvelle.desktop.desktop" ||
  fail "the launcher does not open book files"
grep -q '<glob pattern="\*.orvelle"/>' "$root/usr/share/mime/packages/orvelle.xml" || fail "no file type for .orvelle"

[ "$("$root/usr/bin/orvelle" --version)" = "orvelle $version" ] || fail "orvelle --version is not $version"
[ "$("$root/usr/bin/orvelle-desktop" --version)" = "orvelle-desktop $version" ] ||
  fail "orvelle-desktop --version is not $version"
# The installed engine finds its fonts: a sample book's print PDF.
"$root/usr/bin/orvelle" sample -o "$root/sample.orvelle" >/dev/null
"$root/usr/bin/orvelle" generate "$root/sample.orvelle" --print -o "$root/out" >/dev/null
ls "$root"/out/*.pdf >/dev/null || fail "the installed engine made no print PDF"
tests/desktop/smoke.sh "$root/usr/bin/orvelle-desktop"
echo "package: $(basename "$package") installs and runs"

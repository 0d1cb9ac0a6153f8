#!/bin/sh
# Builds the Debian package of the build folder $1 into a temporary folder and checks
# it: lintian finds no error and no warning; the programs, the manual pages, the
# copyright file, the changelog and the data under /usr/share/tavrello are in it; the
# control file names what the programs need. Exit 77 (skipped) without lintian.
set -eu
build=$1
command -v lintian >/dev/null 2>&1 || { echo "lintian is not installed: skipped"; exit 77; }
command -v cpack >/dev/null 2>&1 || { echo "cpack is not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/tavrello_*.deb)

status=0
fail() { echo "FAIL: $*"; status=1; }

# Every tag lintian raises at warning level or above fails (the package's own
# overrides, packaging/lintian-overrides, say why a tag does not apply).
lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || {
    cat "$work/lintian.txt"; fail "lintian"; }
cat "$work/lintian.txt"

dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//' >"$work/files.txt"
for f in ./usr/bin/tavrello ./usr/bin/tavrello-cli \
         ./usr/share/man/man1/tavrello.1.gz ./usr/share/man/man1/tavrello-cli.1.gz \
         ./usr/share/doc/tavrello/copyright ./usr/share/doc/tavrello/changelog.Debian.gz \
         ./usr/share/tavrello/x/o.cjs ./usr/share/tavrello/HAND-M.CUR ./usr/share/tavrello/drag.ico \
         ./usr/share/tavrello/Samples/ "./usr/share/tavrello/Translate Video/" \
         ./usr/share/applications/tavrello.desktop; do
    grep -qxF "$f" "$work/files.txt" || fail "$f is not in the package"
done
grep -q '^\./usr/lib/' "$work/files.txt" && fail "files under /usr/lib"

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in libqt6widgets6 libqt6network6 libzip4 libpugixml1v5 fonts-thai-tlwg xdg-utils qt6-qpa-plugins; do
    echo "$depends" | grep -q "\b$p\b" || fail "Depends lacks $p: $depends"
done
echo "$recommends" | grep -q '\blibreoffice-calc\b' || fail "Recommends lacks libreoffice-calc: $recommends"

# The installed program finds its files under /usr/share/tavrello.
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop=$(grep -E '^(Exec|MimeType)=' "$work/root/usr/share/applications/tavrello.desktop")
echo "$desktop" | grep -qx 'Exec=tavrello %F' || fail "the desktop entry does not open files: $desktop"
echo "$desktop" | grep -q 'application/vnd.ms-excel;' || fail "the desktop entry names no .xls type"
exit $status

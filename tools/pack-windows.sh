#!/bin/sh
# Packs one voxen.exe into its zip: tools/pack-windows.sh EXE ZIP. The zip
# holds a folder of the zip's name with the program (stripped), the READMEs,
# the manual pages as text in their Windows form (voxen.txt, voxen.ja.txt,
# UTF-8), the licence and the sample image.
set -e
exe=$1
zip=$2
name=$(basename "$zip" .zip)
case "$name" in
*-win32) strip=i686-w64-mingw32-strip ;;
*) strip=x86_64-w64-mingw32-strip ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
"$strip" -o "$work/$name/voxen.exe" "$exe"
cp README.md "$work/$name/README.md"
cp LICENSE "$work/$name/LICENSE.txt"
[ -f README.ja.md ] && cp README.ja.md "$work/$name/README.ja.md"
# The pages as plain text in their Windows form (the register windows set:
# the sections on paths and text describe voxen.exe), without overstrike for
# bold and underline, with Windows line ends.
windows_text() {
  printf '.nr windows 1\n' | cat - "$1" | mandoc -T utf8 -O width=78 | sed 's/.\x08//g; s/$/\r/'
}
windows_text man/voxen.1 >"$work/$name/voxen.txt"
[ -f man/ja/voxen.1 ] && windows_text man/ja/voxen.1 >"$work/$name/voxen.ja.txt"
cp samples/demo.dsk "$work/$name/demo.dsk"
mkdir -p "$(dirname "$zip")"
rm -f "$zip"
out=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
(cd "$work" && zip -q -X -r "$out" "$name")
echo "$zip"

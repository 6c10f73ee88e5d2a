#!/bin/sh
# Packs one voxen.exe into its zip: tools/pack-windows.sh EXE ZIP. The zip
# holds a folder of the zip's name with the program (stripped), the READMEs,
# the manual pages as text (voxen.txt, voxen.ja.txt, UTF-8) and the sample
# image.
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
# The pages as plain text: no overstrike for bold and underline.
mandoc -T utf8 -O width=78 man/voxen.1 | sed 's/.\x08//g' >"$work/$name/voxen.txt"
[ -f man/ja/voxen.1 ] &&
  mandoc -T utf8 -O width=78 man/ja/voxen.1 | sed 's/.\x08//g' >"$work/$name/voxen.ja.txt"
cp samples/demo.dsk "$work/$name/demo.dsk"
mkdir -p "$(dirname "$zip")"
rm -f "$zip"
out=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
(cd "$work" && zip -q -X -r "$out" "$name")
echo "$zip"

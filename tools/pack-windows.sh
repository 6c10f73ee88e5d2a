#!/bin/sh
# Packs one voxen.exe into its zip: tools/pack-windows.sh EXE ZIP. The zip
# holds a folder of the zip's name with the program (stripped), the README
# and the sample image.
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
cp samples/demo.dsk "$work/$name/demo.dsk"
mkdir -p "$(dirname "$zip")"
rm -f "$zip"
out=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
(cd "$work" && zip -q -X -r "$out" "$name")
echo "$zip"

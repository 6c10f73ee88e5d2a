#!/bin/sh
# Whether an extracted tree is complete: the same files with the same bytes
# as the reference (mcopy's), and the same modification times. Permissions
# are left out on purpose: each tool maps the read-only bit its own way.
# check_tree.sh REF OUT
set -e
ref=$1
out=$2
diff -r "$ref" "$out" >/dev/null || { echo "check_tree: $out differs from $ref" >&2; exit 1; }
stamp() { (cd "$1" && find . -type f -printf '%P %T@\n' | LC_ALL=C sort); }
if [ "$(stamp "$ref")" != "$(stamp "$out")" ]; then
    echo "check_tree: modification times in $out differ from $ref" >&2
    exit 1
fi

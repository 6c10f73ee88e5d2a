#!/bin/sh
# Runs two builds of voxen over the same images in every mode and says where
# they differ: standard output, standard error, the exit code, and the files
# an extraction leaves (names, sizes, stamps, modes and bytes). For a change
# that must not change behaviour, such as moving code between folders.
#
#   tools/compare-builds.sh OLD_VOXEN NEW_VOXEN [IMAGE...]
#
# Without images: the bundled samples and the fuzz corpora and regression
# cases of the image and media targets. Exits 1 when any run differs.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_VOXEN NEW_VOXEN [IMAGE...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- "$here"/samples/*.dsk "$here"/fuzz/corpus/image/* "$here"/fuzz/corpus/media/* \
    "$here"/fuzz/regressions/image/* "$here"/fuzz/regressions/media/*
fi
work=$(mktemp -d)
started=$(($(date +%s) - 2))
trap 'rm -rf "$work"' EXIT

# One run of one build: its three outputs and the tree it left, in one file.
run_one() { # binary image locale mode... > record
  bin=$1 image=$2 locale=$3
  shift 3
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp "$image" "$dir/disk.img"
  status=0
  (cd "$dir" && printf 'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy' | LC_ALL=$locale "$bin" "$@" >stdout 2>stderr) || status=$?
  echo "exit $status"
  echo "-- stdout"; cat "$dir/stdout"
  echo "-- stderr"; cat "$dir/stderr"
  echo "-- files"
  if [ -d "$dir/out" ]; then
    # A stamp the run could not give (a date DOS cannot hold) is the time of
    # the run itself, which differs between any two runs.
    (cd "$dir/out" && find . -mindepth 1 -printf '%T@ %y %s %m %P\n' |
      awk -v since="$started" '$1 >= since { $1 = "now" } { print }' | LC_ALL=C sort &&
      find . -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum)
  fi
  rm -rf "$dir"
}

differ=0
runs=0
for image in "$@"; do
  for locale in C C.UTF-8; do
    for mode in "l disk.img" "l disk.img /x" "l disk.img /w" "l disk.img /e" "l disk.img /x /n" \
      "l disk.img /w /n" "e disk.img out/" "x disk.img out/" "x disk.img out/ /n" \
      "e disk.img out/*.TXT" "x disk.img out/*.TXT /n" "l disk.img#2" "x disk.img#2 out/"; do
      # shellcheck disable=SC2086
      run_one "$old" "$image" "$locale" $mode >"$work/old"
      # shellcheck disable=SC2086
      run_one "$new" "$image" "$locale" $mode >"$work/new"
      runs=$((runs + 1))
      if ! cmp -s "$work/old" "$work/new"; then
        differ=$((differ + 1))
        echo "differs: LC_ALL=$locale voxen $mode   ($image)"
        diff "$work/old" "$work/new" | head -20
      fi
    done
  done
done
echo "$runs runs, $differ differ"
[ "$differ" -eq 0 ]

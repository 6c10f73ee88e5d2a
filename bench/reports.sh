#!/usr/bin/env bash
# The reports' speed: voxen l --dfxml of a full 1.44 MB floppy against
# fiwalk -x on the same image, and the three digests of voxen l --json on
# the largest volume voxen reads against md5sum, sha1sum and sha256sum run
# over the same bytes (their times added).
#
#   bench/reports.sh            21 measured runs of each command
#   bench/reports.sh --smoke    3 runs (CI: shows that it works)
#
# It measures and asserts nothing about time: the figures go to standard
# output, to be copied into bench/results.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=21
[ "${1:-}" = --smoke ] && runs=3
build=$repo/build-bench
work=${BENCH_WORK:-$build/reports}
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1
mkdir -p "$work"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOXEN_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target voxen >/dev/null
voxen=$build/voxen

# Fills an image with files of pseudo-random bytes (seeded, so every run
# builds the same image) until mcopy finds it full.
fill() {
    local img=$1 size=$2 count=$3 dirs=$4
    for d in $(seq 1 "$dirs"); do mmd -i "$img" "::D$d"; done
    for i in $(seq 1 "$count"); do
        python3 -c "import random, sys; random.seed($i); sys.stdout.buffer.write(random.randbytes($size))" \
            >"$work/f.bin"
        local dir="D$(( i % dirs + 1 ))"
        mcopy -i "$img" "$work/f.bin" "::$dir/F$i.BIN" 2>/dev/null || break
    done
}

# The best of `runs` wall-clock times of a command, in seconds.
best() {
    local best_ns=
    for _ in $(seq 1 "$runs"); do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        local ns=$((t1 - t0))
        if [ -z "$best_ns" ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
    done
    awk -v ns="$best_ns" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

floppy=$work/floppy.img
if [ ! -f "$floppy" ]; then
    mkfs.fat -C -n FULL "$floppy" 1440 >/dev/null
    fill "$floppy" 6000 400 8
fi
files=$(mdir -/ -b -i "$floppy" :: | grep -vc '/$' || true)
voxen_dfxml=$(best "$voxen" l "$floppy" /n --dfxml)
if command -v fiwalk >/dev/null; then
    fiwalk_x=$(best fiwalk -x "$floppy")
else
    fiwalk_x=n/a
fi

# The largest FAT12 volume voxen reads: 16-bit sector counts, 8 KiB clusters.
big=$work/big.img
if [ ! -f "$big" ]; then
    mkfs.fat -C -F 12 -s 16 -n BIG "$big" 32000 >/dev/null
    fill "$big" 1048576 40 2
fi
extracted=$work/big-out
rm -rf "$extracted" && mkdir -p "$extracted"
# The question for each directory it creates is answered yes.
printf 'yyyyyyyyyyyyyyyy' >"$work/yes"
"$voxen" x "$big" "$extracted/" <"$work/yes" >/dev/null 2>&1
bytes=$(find "$extracted" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
voxen_json=$(best "$voxen" l "$big" --json)
sums() { find "$extracted" -type f -exec "$1" {} +; }
md5=$(best sums md5sum)
sha1=$(best sums sha1sum)
sha256=$(best sums sha256sum)
tools=$(awk -v a="$md5" -v b="$sha1" -v c="$sha256" 'BEGIN { printf "%.4f", a + b + c }')

mb() { awk -v b="$bytes" -v t="$1" 'BEGIN { printf "%.0f", b / t / 1e6 }'; }
echo "Reports ($runs runs, best wall-clock time):"
echo
echo "| what | voxen | peer | voxen / peer |"
echo "|---|---|---|---|"
if [ "$fiwalk_x" != n/a ]; then
    ratio=$(awk -v a="$voxen_dfxml" -v b="$fiwalk_x" 'BEGIN { printf "%.2f", a / b }')
else
    ratio=n/a
fi
echo "| --dfxml, full 1.44 MB floppy ($files files) | ${voxen_dfxml} s | fiwalk -x ${fiwalk_x} s | $ratio of the time |"
speed=$(awk -v a="$tools" -v b="$voxen_json" 'BEGIN { printf "%.2f", a / b }')
echo "| MD5+SHA-1+SHA-256, $((bytes / 1048576)) MiB in 8 KiB clusters | ${voxen_json} s ($(mb "$voxen_json") MB/s) | md5sum+sha1sum+sha256sum ${tools} s ($(mb "$tools") MB/s) | ${speed}x the throughput |"

#!/usr/bin/env bash
# Builds one benchmark image from a fixed seed with the real FAT tools:
# mkfs.fat --invariant makes the volume, awk (gen_tree.awk) writes the files,
# mmd, mcopy -m, mattrib and mdel put them on it. The same arguments give the
# same image, byte for byte, on any machine with these tools.
#
# make_image.sh KIND IMAGE SRC_DIR
#   KIND: a (1.44 MB), b (PC-98 1.2 MB), c (4 MB scaling image), tiny (smoke),
#         fat16 (1 GiB) and fat32 (2 GiB) hard-disk volumes of 60,000 files in
#         2,955 directories, fat16s and fat32s (their small twins, for the smoke run)
#   SRC_DIR: where the source tree is written (emptied first)
set -euo pipefail

kind=$1
image=$2
src=$3
here=$(cd "$(dirname "$0")" && pwd)

export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1
# mmd stamps directories with this moment instead of the clock.
export SOURCE_DATE_EPOCH=788918400 # 1995-01-01 00:00:00 UTC

# Geometry: mkfs.fat options, size in KiB, and the generator's layout.
fat_bits=12 root_cap=""
case $kind in
a) # 1.44 MB: 512-byte sectors, 1 sector per cluster, 224 root entries.
    mkfs_opts=(-S 512 -s 1 -r 224 -f 2 -M 0xF0 -g 2/18 -n BENCH_A)
    kib=1440 seed=1440 l1=4 l2=2 l3=1 files=200 max_size=102400 fill=0.95 ;;
b) # PC-98 1.2 MB: 1024-byte sectors, 1232 of them, 192 root entries, media 0xFE.
    mkfs_opts=(-S 1024 -s 1 -r 192 -f 2 -M 0xFE -g 2/8 -n BENCH_B)
    kib=1232 seed=1232 l1=3 l2=2 l3=1 files=160 max_size=102400 fill=0.95 ;;
c) # About 4 MB of 1024-byte clusters, a few clusters short of FAT12's 4084.
    mkfs_opts=(-S 512 -s 2 -r 512 -f 2 -M 0xF8 -g 2/32 -n BENCH_C)
    kib=4096 seed=4096 l1=5 l2=4 l3=4 files=1500 max_size=32768 fill=0.92 ;;
tiny) # A 360 KB floppy with a handful of files, for the CI smoke run.
    mkfs_opts=(-S 512 -s 2 -r 112 -f 2 -M 0xFD -g 2/9 -n BENCH_T)
    kib=360 seed=360 l1=2 l2=1 l3=1 files=16 max_size=20000 fill=0.8 ;;
fat16) # 1 GiB FAT16 as mkfs.fat lays it out (16 KiB clusters, 512 root entries).
    fat_bits=16 mkfs_opts=(-S 512 -n BENCH_16)
    kib=1048576 seed=16 l1=15 l2=14 l3=13 files=60000 max_size=1048576 fill=0.9 root_cap=400 ;;
fat32) # 2 GiB FAT32 as mkfs.fat lays it out (4 KiB clusters, the root a chain).
    fat_bits=32 mkfs_opts=(-S 512 -n BENCH_32)
    kib=2097152 seed=32 l1=15 l2=14 l3=13 files=60000 max_size=4194304 fill=0.5 ;;
fat16s) # 16 MiB FAT16 of 2 KiB clusters, a few hundred files: the smoke run's.
    fat_bits=16 mkfs_opts=(-S 512 -s 4 -n BENCH_16S)
    kib=16384 seed=17 l1=3 l2=2 l3=2 files=300 max_size=65536 fill=0.6 root_cap=100 ;;
fat32s) # 40 MiB FAT32 of 512-byte clusters, a few hundred files.
    fat_bits=32 mkfs_opts=(-S 512 -s 1 -n BENCH_32S)
    kib=40960 seed=33 l1=3 l2=2 l3=2 files=300 max_size=65536 fill=0.2 ;;
*)
    echo "make_image.sh: unknown kind $kind" >&2
    exit 2 ;;
esac

rm -f "$image"
mkfs.fat -F "$fat_bits" -C --invariant "${mkfs_opts[@]}" "$image" "$kib" >/dev/null

# The data clusters of the volume, from its own boot sector: the 32-bit
# total and FAT size where the 16-bit ones are 0.
read -r bps spc reserved nfats roots total spf < <(
    od -An -tu1 -j11 -N29 -w29 "$image" | awk '{
        total = $9 + 256 * $10; if (total == 0) total = $22 + 256 * ($23 + 256 * ($24 + 256 * $25))
        spf = $12 + 256 * $13; if (spf == 0) spf = $26 + 256 * ($27 + 256 * ($28 + 256 * $29))
        printf "%d %d %d %d %d %d %d\n", $1 + 256 * $2, $3, $4 + 256 * $5, $6,
            $7 + 256 * $8, total, spf }')
root_sectors=$(((roots * 32 + bps - 1) / bps))
data_sectors=$((total - reserved - nfats * spf - root_sectors))
clusters=$((data_sectors / spc))
cluster=$((bps * spc))

rm -rf "$src"
mkdir -p "$src"
manifest="$src.manifest"
awk -v seed="$seed" -v root="$src" -v l1="$l1" -v l2="$l2" -v l3="$l3" \
    -v files="$files" -v max_size="$max_size" -v cluster="$cluster" \
    -v clusters="$clusters" -v fill="$fill" -v late=0.1 -v root_cap="$root_cap" \
    -f "$here/gen_tree.awk" >"$manifest"

# Source mtimes: mcopy -m carries them onto the image.
while read -r tag path size mtime attr; do
    [ "$tag" = D ] && continue
    touch -d "@$mtime" "$src/$path"
done <"$manifest"

# Directories, outermost first, then the files directory by directory in
# manifest order, scratch twins among them; one mcopy per directory.
mapfile -t dirs < <(awk '$1 == "D" { print $2 }' "$manifest")
if [ "$fat_bits" = 12 ]; then
    for d in "${dirs[@]}"; do
        mmd -i "$image" "::$d"
    done
elif [ ${#dirs[@]} -gt 0 ]; then
    # Thousands of directories: one mmd for all of them, in the same order.
    mmd -i "$image" "${dirs[@]/#/::}"
fi
copy_phase() { # tags
    local current="" batch=() tag path rest dir
    while read -r tag path rest; do
        case " $* " in *" $tag "*) ;; *) continue ;; esac
        dir=${path%/*}
        [ "$dir" = "$path" ] && dir=""
        if [ "$dir" != "$current" ] && [ ${#batch[@]} -gt 0 ]; then
            mcopy -m -i "$image" "${batch[@]}" "::$current/"
            batch=()
        fi
        current=$dir
        batch+=("$src/$path")
    done <"$manifest"
    if [ ${#batch[@]} -gt 0 ]; then
        mcopy -m -i "$image" "${batch[@]}" "::$current/"
    fi
}
copy_phase F X
mapfile -t scratch < <(awk '$1 == "X" { print "::" $2 }' "$manifest")
if [ ${#scratch[@]} -gt 0 ]; then
    mdel -i "$image" "${scratch[@]}"
fi
copy_phase L
# Scratch files are not part of the tree any more.
awk '$1 == "X" { print $2 }' "$manifest" | while read -r path; do rm -f "$src/$path"; done

# Attributes: read-only, hidden, system, and files without the archive bit.
for a in r h s n; do
    mapfile -t names < <(awk -v a="$a" '($1 == "F" || $1 == "L") && $5 == a { print "::" $2 }' "$manifest")
    [ ${#names[@]} -eq 0 ] && continue
    case $a in
    r) mattrib -i "$image" +r "${names[@]}" ;;
    h) mattrib -i "$image" +h "${names[@]}" ;;
    s) mattrib -i "$image" +s "${names[@]}" ;;
    n) mattrib -i "$image" -a "${names[@]}" ;;
    esac
done

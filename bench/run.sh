#!/usr/bin/env bash
# voxen against its peers and the floor, in one run.
#
#   bench/run.sh            the three floppy images, 21 measured runs of each
#                           command, and the two hard-disk volumes (a 1 GiB
#                           FAT16 and a 2 GiB FAT32 of 60,000 files in 2,955
#                           directories each), 5 runs of each command
#   bench/run.sh --smoke    one tiny floppy and two small volumes, 3 runs:
#                           shows that the benchmark works (CI); peers or
#                           instruments that are missing are skipped with a note
#
# Options: --runs N, --warmup N, --images "a b c". Environment: BENCH_WORK (the
# scratch directory, default build-bench/work), BENCH_NO_INSTALL=1 (never call
# apt-get), BENCH_WITHOUT="7zz valgrind strace time" (act as if those were
# not installed, to try the skipping on a full machine).
#
# Builds voxen in Release, builds the images reproducibly (make_image.sh),
# times listing and extraction with the commands taking turns (runner.cpp),
# checks that every extraction produced the whole tree, and for the first
# image counts instructions (callgrind), syscalls (strace) and peak RSS
# (/usr/bin/time). The report goes to standard output and, for a full run, to
# bench/results.md, followed by the notes of bench/levers.md. It measures; it
# asserts nothing about time. bench/compare.sh measures revisions against
# each other.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench=$repo/bench
smoke=0
runs=21
warmup=3
# The volumes' runs take seconds each: fewer of them.
volume_runs=5
volume_warmup=1
images="a b c fat16 fat32"
while [ $# -gt 0 ]; do
    case $1 in
    --smoke) smoke=1 runs=3 warmup=1 volume_runs=3 images="tiny fat16s fat32s" ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --images) images=$2; shift ;;
    *) echo "usage: bench/run.sh [--smoke] [--runs N] [--warmup N] [--images LIST]" >&2; exit 2 ;;
    esac
    shift
done

build=$repo/build-bench
work=${BENCH_WORK:-$build/work}
if [ "$smoke" = 1 ]; then
    results=$build/results-smoke.md
else
    results=$bench/results.md
fi
# Every command runs as on a UTF-8 terminal user's machine, in the machine's
# own time zone; the images themselves are built under fixed settings.
if locale -a 2>/dev/null | grep -qix 'c.utf-\?8'; then
    export LC_ALL=C.UTF-8
else
    export LC_ALL=C
fi
export MTOOLS_SKIP_CHECK=1

have() {
    case " ${BENCH_WITHOUT:-} " in *" $1 "*) return 1 ;; esac
    command -v "$1" >/dev/null 2>&1
}
note() { echo "bench: $*" >&2; }

# --- Setup: the tools, installed when missing (a full run only). -----------
setup() {
    local need=""
    have mkfs.fat || [ -x /usr/sbin/mkfs.fat ] || [ -x /sbin/mkfs.fat ] || need="$need dosfstools"
    have mcopy || need="$need mtools"
    have tar || need="$need tar"
    have cmake || need="$need cmake"
    have c++ || need="$need g++"
    if [ "$smoke" = 0 ]; then
        have 7zz || need="$need 7zip"
        have fls || need="$need sleuthkit"
        have valgrind || need="$need valgrind"
        have strace || need="$need strace"
        [ -x /usr/bin/time ] || need="$need time"
    fi
    [ -z "$need" ] && return 0
    if [ "${BENCH_NO_INSTALL:-0}" = 1 ] || [ "$(id -u)" != 0 ]; then
        note "missing:$need (not installing; those parts are skipped)"
        return 0
    fi
    note "installing:$need"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $need >/dev/null
}
setup
PATH=$PATH:/usr/sbin:/sbin

# --- Build: voxen in Release, and the timing loop. --------------------------
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOXEN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target voxen >/dev/null
voxen=$build/voxen
runner=$build/bench-runner
if [ ! -x "$runner" ] || [ "$bench/runner.cpp" -nt "$runner" ]; then
    c++ -std=c++20 -O2 -o "$runner" "$bench/runner.cpp"
fi
# The containers' writer: the tests' own, around a raw image.
wrap=$build/bench-wrap
if [ ! -x "$wrap" ] || [ "$bench/wrap.cpp" -nt "$wrap" ] || [ "$repo/tests/support/containers.cpp" -nt "$wrap" ] ||
    [ "$repo/tests/support/floppy_archives.cpp" -nt "$wrap" ] || [ "$repo/tests/support/hard_disks.cpp" -nt "$wrap" ]; then
    c++ -std=c++20 -O2 -I "$repo/tests/support" -o "$wrap" "$bench/wrap.cpp" "$repo/tests/support/containers.cpp" \
        "$repo/tests/support/floppy_archives.cpp" "$repo/tests/support/hard_disks.cpp"
fi
# Image b, the PC-98 disk, is also read wrapped in these containers (td0a:
# TD0 with the advanced compression; hdi and vhd as a hard disk's volume).
containers="d88 fdi imd td0 td0a cqm hfe hdi vhd"
container_image=b

has_7zz=0
have 7zz && has_7zz=1
has_fls=0
have fls && has_fls=1
is_volume() { case $1 in fat16 | fat32 | fat16s | fat32s) return 0 ;; esac; return 1; }
has_callgrind=0
have valgrind && has_callgrind=1
has_strace=0
have strace && has_strace=1
has_time=0
[ -x /usr/bin/time ] && have time && has_time=1

# --- Images and their references. -------------------------------------------
mkdir -p "$work"
yes_file=$work/yes.txt
# One "y" per prompt: every missing directory asks once.
head -c 65536 /dev/zero | tr '\0' y >"$yes_file"

declare -A img_files img_dirs img_bytes img_sum img_desc
prepare_image() { # kind
    local k=$1 dir=$work/$1
    mkdir -p "$dir"
    bash "$bench/make_image.sh" "$k" "$dir/$k.img" "$dir/src"
    rm -rf "$dir/ref" "$dir/out"
    mkdir "$dir/ref"
    mcopy -s -m -n -i "$dir/$k.img" '::*' "$dir/ref/"
    tar --sort=name -cf "$dir/ref.tar" -C "$dir/ref" .
    img_files[$k]=$(find "$dir/ref" -type f | wc -l)
    img_dirs[$k]=$(find "$dir/ref" -mindepth 1 -type d | wc -l)
    img_bytes[$k]=$(stat -c %s "$dir/$k.img")
    img_sum[$k]=$(sha256sum "$dir/$k.img" | cut -c1-12)
    img_desc[$k]=$(od -An -tu1 -j11 -N29 -w29 "$dir/$k.img" | awk '{
        total = $9 + 256 * $10; if (total == 0) total = $22 + 256 * ($23 + 256 * ($24 + 256 * $25))
        spf = $12 + 256 * $13; if (spf == 0) spf = $26 + 256 * ($27 + 256 * ($28 + 256 * $29))
        printf "%d B sectors, %d/cluster, %d sectors, %d root entries, %d sectors/FAT, media 0x%02X",
            $1 + 256 * $2, $3, total, $7 + 256 * $8, spf, $11 }')
    # The data as mcopy sees it must be the tree the image was built from.
    diff -r "$dir/src" "$dir/ref" >/dev/null || { note "image $k: mcopy tree differs from source"; exit 1; }
}
for k in $images; do
    prepare_image "$k"
done
if [[ " $images " == *" $container_image "* ]]; then
    for c in $containers; do
        "$wrap" "$c" "$work/$container_image/$container_image.img" "$work/$container_image/$container_image.$c"
    done
fi

# --- Timing. -----------------------------------------------------------------
# One command line: label, prepare, check, stdin, command words (tabs between).
command_line() {
    local IFS=$'\t'
    echo "$*"
}
declare -A median q1 q3 failed nruns cpu
run_group() { # kind group commands
    local k=$1 group=$2 commands=$3 label n f med mn lo hi rss c r=$runs w=$warmup
    if is_volume "$k"; then
        r=$volume_runs w=$volume_warmup
    fi
    while IFS=$'\t' read -r label n f med mn lo hi rss c; do
        median[$k/$group/$label]=$med
        cpu[$k/$group/$label]=$c
        q1[$k/$group/$label]=$lo
        q3[$k/$group/$label]=$hi
        failed[$k/$group/$label]=$f
        nruns[$k/$group/$label]=$n
    done < <(cd "$work/$k" && "$runner" "$r" "$w" "$commands" "$work/$k/raw-$group.tsv")
}

# The machine may be shared: its load is part of the report.
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')
fresh='rm -rf out && mkdir out'
check="sh $bench/check_tree.sh ref out"
declare -A list_complete
for k in $images; do
    # The listing names every entry once: banner, label, files, directories.
    lines=$(cd "$work/$k" && "$voxen" l "$k.img" | wc -l)
    if [ "$lines" -eq $((2 + img_files[$k] + img_dirs[$k])) ]; then
        list_complete[$k]="yes ($lines lines)"
    else
        list_complete[$k]="NO: $lines lines"
        failed[$k/list/voxen-lines]=1
    fi
done
for k in $images; do
    note "image $k: listing"
    commands=$work/$k/list.cmds
    {
        command_line voxen - - - "$voxen" l "$k.img"
        command_line mdir - - - mdir -/ -i "$k.img" ::
        [ "$has_fls" = 1 ] && command_line fls - - - fls -r "$k.img"
        command_line cat - - - cat "$k.img"
        if [ "$k" = "$container_image" ]; then
            for c in $containers; do
                command_line "voxen-$c" - - - "$voxen" l "$k.$c"
            done
        fi
    } >"$commands"
    run_group "$k" list "$commands"

    note "image $k: extraction"
    commands=$work/$k/extract.cmds
    {
        command_line voxen "$fresh" "$check" "$yes_file" "$voxen" x "$k.img" out/
        command_line mcopy "$fresh" "$check" - mcopy -s -m -n -i "$k.img" '::*' out/
        [ "$has_7zz" = 1 ] && command_line 7zz "$fresh" "$check" - 7zz x -y -oout "$k.img"
        command_line tar "$fresh" "$check" - tar -xf ref.tar -C out
        if [ "$k" = "$container_image" ]; then
            for c in $containers; do
                command_line "voxen-$c" "$fresh" "$check" "$yes_file" "$voxen" x "$k.$c" out/
            done
        fi
    } >"$commands"
    run_group "$k" extract "$commands"
done

# --- Instruments, on the first image. -----------------------------------------
inst_image=${images%% *}
declare -A instr syscalls rss
instrument() { # group label stdin command...
    local group=$1 label=$2 in=$3 dir=$work/$inst_image
    shift 3
    [ "$in" = - ] && in=/dev/null
    if [ "$has_callgrind" = 1 ]; then
        (cd "$dir" && rm -rf out && mkdir out &&
            valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" "$@" <"$in" >/dev/null 2>&1) || true
        instr[$group/$label]=$(awk '/^(summary|totals):/ { print $2; exit }' "$dir/cg.out" 2>/dev/null || true)
        rm -f "$dir"/cg.out*
    fi
    if [ "$has_strace" = 1 ]; then
        (cd "$dir" && rm -rf out && mkdir out && strace -f -c -o "$dir/st.out" "$@" <"$in" >/dev/null 2>&1) || true
        syscalls[$group/$label]=$(awk '$NF == "total" { print $4 }' "$dir/st.out" 2>/dev/null || true)
        rm -f "$dir/st.out"
    fi
    if [ "$has_time" = 1 ]; then
        (cd "$dir" && rm -rf out && mkdir out && /usr/bin/time -v -o "$dir/tm.out" "$@" <"$in" >/dev/null 2>&1) || true
        rss[$group/$label]=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/tm.out" 2>/dev/null || true)
        rm -f "$dir/tm.out"
    fi
}
# Peak memory of one run in a directory, in KB.
rss_in() { # dir stdin command...
    local dir=$1 in=$2
    shift 2
    [ "$in" = - ] && in=/dev/null
    (cd "$dir" && rm -rf out && mkdir out && /usr/bin/time -v -o "$dir/tm.out" "$@" <"$in" >/dev/null 2>&1) || true
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/tm.out" 2>/dev/null || true
    rm -f "$dir/tm.out"
}
# Peak memory of the container runs against the raw run of the same image.
declare -A container_rss
peak_rss() { # stdin command...
    rss_in "$work/$container_image" "$@"
}
if [ "$has_time" = 1 ] && [[ " $images " == *" $container_image "* ]]; then
    k=$container_image
    container_rss[list/raw]=$(peak_rss - "$voxen" l "$k.img")
    container_rss[extract/raw]=$(peak_rss "$yes_file" "$voxen" x "$k.img" out/)
    for c in $containers; do
        container_rss[list/$c]=$(peak_rss - "$voxen" l "$k.$c")
        container_rss[extract/$c]=$(peak_rss "$yes_file" "$voxen" x "$k.$c" out/)
    done
fi

# Peak memory of voxen on each volume, one run each under /usr/bin/time.
declare -A volume_rss
if [ "$has_time" = 1 ]; then
    for k in $images; do
        is_volume "$k" || continue
        volume_rss[$k/list]=$(rss_in "$work/$k" - "$voxen" l "$k.img")
        volume_rss[$k/extract]=$(rss_in "$work/$k" "$yes_file" "$voxen" x "$k.img" out/)
    done
fi

if [ "$has_callgrind$has_strace$has_time" != 000 ]; then
    note "image $inst_image: instruments"
    k=$inst_image
    instrument list voxen - "$voxen" l "$k.img"
    instrument list mdir - mdir -/ -i "$k.img" ::
    instrument list cat - cat "$k.img"
    instrument extract voxen "$yes_file" "$voxen" x "$k.img" out/
    instrument extract mcopy - mcopy -s -m -n -i "$k.img" '::*' out/
    [ "$has_7zz" = 1 ] && instrument extract 7zz - 7zz x -y -oout "$k.img"
    instrument extract tar - tar -xf ref.tar -C out
fi

# --- Report. -------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { if (a == "") print "-"; else printf "%.3f", a }'; }
millions() { awk -v a="$1" 'BEGIN { if (a == "") print "-"; else printf "%.2f M", a / 1e6 }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a != "-" && a + 0 <= b + 0) }'; }
verdict() { if le "$1" "$2"; then echo met; else echo "not met"; fi; }
version_of() { "$@" 2>&1 | head -n 1 | tr -s ' ' | cut -c1-60; }

# The hard-disk volumes' goals: listing against mdir and fls, extraction
# against tar, mcopy and 7-Zip, and voxen's peak memory in either.
volume_goals() { # kind
    local k=$1 r
    r=$(ratio "${median[$k/list/voxen]:-}" "${median[$k/list/mdir]:-}")
    echo "| $k: listing voxen/mdir <= 0.5 | $r | $(verdict "$r" 0.5) |"
    r=$(ratio "${median[$k/list/voxen]:-}" "${median[$k/list/fls]:-}")
    echo "| $k: listing voxen/fls <= 1.0 | $r | $(verdict "$r" 1.0) |"
    r=$(ratio "${median[$k/extract/voxen]:-}" "${median[$k/extract/tar]:-}")
    echo "| $k: extraction voxen/tar <= 1.0 | $r | $(verdict "$r" 1.0) |"
    r=$(ratio "${median[$k/extract/voxen]:-}" "${median[$k/extract/mcopy]:-}")
    echo "| $k: extraction voxen/mcopy <= 0.8 | $r | $(verdict "$r" 0.8) |"
    r=$(ratio "${median[$k/extract/voxen]:-}" "${median[$k/extract/7zz]:-}")
    echo "| $k: extraction voxen/7zz <= 0.8 | $r | $(verdict "$r" 0.8) |"
    local a=${volume_rss[$k/list]:-} b=${volume_rss[$k/extract]:-}
    if [ -n "$a" ]; then
        r=$(awk -v a="$a" -v b="$b" 'BEGIN { print (a > b ? a : b) }')
        echo "| $k: peak RSS <= 4096 KB (listing, extraction) | $a, $b | $(verdict "$r" 4096) |"
    fi
}

report() {
    echo "# voxen benchmark"
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- machine: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores, $(uname -sr)"
    echo "- voxen: $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$repo" diff --quiet 2>/dev/null || echo '+changes'), Release, $(version_of c++ --version)"
    echo "- voxen needs: $(readelf -d "$voxen" 2>/dev/null | awk -F'[][]' '/NEEDED/ { printf "%s%s", sep, $2; sep = ", " }' || echo '?')"
    echo "- peers: $(version_of mdir --version); $([ "$has_7zz" = 1 ] && 7zz 2>&1 | sed -n 2p | cut -d: -f1 | tr -s ' ' || echo '7zz: not installed'); $(version_of tar --version); $(version_of cat --version)"
    local zone fs
    zone=${TZ:-"unset, the machine's /etc/localtime"}
    fs=$(df -T "$work" | awk 'NR == 2 { print $2 }')
    echo "- environment: LC_ALL=$LC_ALL, TZ $zone, work directory on $fs"
    echo "- load average (1, 5, 15 min): $load_before before the timing, $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?') after it, on $(nproc) cores"
    echo "- runs: $runs measured of each command after $warmup warm-up rounds on the floppy images, $volume_runs after $volume_warmup on the volumes, the commands taking turns; medians of wall time in ms, q1-q3 the middle half of the runs, cpu the median user+system time"
    echo
    echo "| image | geometry | files | dirs | bytes | sha256 |"
    echo "|---|---|---:|---:|---:|---|"
    for k in $images; do
        echo "| $k | ${img_desc[$k]} | ${img_files[$k]} | ${img_dirs[$k]} | ${img_bytes[$k]} | ${img_sum[$k]} |"
    done
    echo
    echo "| image | task | command | median ms | q1-q3 | voxen/this | cpu ms | complete |"
    echo "|---|---|---|---:|---:|---:|---:|---|"
    local k g t v key
    for k in $images; do
        for g in list extract; do
            if [ $g = list ]; then set -- voxen mdir fls cat; else set -- voxen mcopy 7zz tar; fi
            for t in "$@"; do
                key=$k/$g/$t
                v=${median[$k/$g/voxen]:-}
                if [ -z "${median[$key]:-}" ]; then
                    echo "| $k | $g | $t | - | - | - | - | skipped: not installed |"
                    continue
                fi
                local status=yes
                [ "$g" = list ] && status="-"
                [ "$g/$t" = list/voxen ] && status=${list_complete[$k]}
                [ "${failed[$key]}" != 0 ] && status="NO: ${failed[$key]} of ${nruns[$key]} runs failed"
                echo "| $k | $g | $t | $(ms "${median[$key]}") | $(ms "${q1[$key]}")-$(ms "${q3[$key]}") | $([ "$t" = voxen ] && echo - || ratio "$v" "${median[$key]}") | $(ms "${cpu[$key]}") | $status |"
            done
        done
    done
    echo
    if [ "$has_callgrind$has_strace$has_time" != 000 ]; then
        echo "Instruments on image $inst_image (one run each):"
        echo
        echo "| task | command | instructions | syscalls | peak RSS KB |"
        echo "|---|---|---:|---:|---:|"
        for g in list extract; do
            if [ $g = list ]; then set -- voxen mdir cat; else set -- voxen mcopy 7zz tar; fi
            for t in "$@"; do
                [ "$t" = 7zz ] && [ "$has_7zz" = 0 ] && { echo "| $g | 7zz | skipped | skipped | skipped |"; continue; }
                echo "| $g | $t | $(millions "${instr[$g/$t]:-}") | ${syscalls[$g/$t]:--} | ${rss[$g/$t]:--} |"
            done
        done
        [ "$has_callgrind" = 0 ] && echo "(callgrind not installed: no instruction counts)"
        [ "$has_strace" = 0 ] && echo "(strace not installed: no syscall counts)"
        [ "$has_time" = 0 ] && echo "(/usr/bin/time not installed: no peak RSS)"
        echo
    else
        echo "Instruments skipped: callgrind (valgrind), strace and /usr/bin/time are not installed."
        echo
    fi
    if [[ " $images " == *" $container_image "* ]]; then
        k=$container_image
        echo "Image $k wrapped in containers, against the raw image in the same run:"
        echo
        echo "| container | list ms | list / raw | extract ms | extract / raw | peak RSS KB list, extract (raw: ${container_rss[list/raw]:--}, ${container_rss[extract/raw]:--}) |"
        echo "|---|---:|---:|---:|---:|---:|"
        for c in $containers; do
            echo "| $c | $(ms "${median[$k/list/voxen-$c]:-}") | $(ratio "${median[$k/list/voxen-$c]:-}" "${median[$k/list/voxen]:-}") | $(ms "${median[$k/extract/voxen-$c]:-}") | $(ratio "${median[$k/extract/voxen-$c]:-}" "${median[$k/extract/voxen]:-}") | ${container_rss[list/$c]:--}, ${container_rss[extract/$c]:--} |"
        done
        echo
    fi
    echo "Goals (ratios of medians from this run):"
    echo
    echo "| goal | measured | |"
    echo "|---|---:|---|"
    local r
    for k in $images; do
        if is_volume "$k"; then
            volume_goals "$k"
            continue
        fi
        r=$(ratio "${median[$k/extract/voxen]:-}" "${median[$k/extract/tar]:-}")
        echo "| $k: extraction voxen/tar <= 1.0 | $r | $(verdict "$r" 1.0) |"
        r=$(ratio "${median[$k/extract/voxen]:-}" "${median[$k/extract/mcopy]:-}")
        echo "| $k: extraction voxen/mcopy <= 0.9 | $r | $(verdict "$r" 0.9) |"
        r=$(ratio "${median[$k/list/voxen]:-}" "${median[$k/list/cat]:-}")
        case $k in
        c) r=$(ratio "${median[$k/list/voxen]:-}" "${median[$k/list/mdir]:-}")
           echo "| $k: listing voxen/mdir <= 0.4 | $r | $(verdict "$r" 0.4) |" ;;
        *) echo "| $k: listing voxen/cat <= 1.0 | $r | $(verdict "$r" 1.0) |" ;;
        esac
    done
    if [ -n "${instr[list/voxen]:-}" ]; then
        echo "| $inst_image: listing instructions <= 0.6 M | $(millions "${instr[list/voxen]}") | $(verdict "${instr[list/voxen]}" 600000) |"
        echo "| $inst_image: extraction instructions <= 3 M | $(millions "${instr[extract/voxen]}") | $(verdict "${instr[extract/voxen]}" 3000000) |"
    fi
    if [ -n "${syscalls[extract/voxen]:-}" ]; then
        local per tar_per
        per=$(awk -v a="${syscalls[extract/voxen]}" -v n="${img_files[$inst_image]}" 'BEGIN { printf "%.2f", a / n }')
        tar_per=$(awk -v a="${syscalls[extract/tar]:-0}" -v n="${img_files[$inst_image]}" 'BEGIN { printf "%.2f", a / n }')
        echo "| $inst_image: system calls per extracted file <= 6 (tar: $tar_per) | $per | $(verdict "$per" 6) |"
    fi
    if [ -n "${rss[list/voxen]:-}" ]; then
        echo "| $inst_image: peak RSS <= 1536 KB (listing, extraction) | ${rss[list/voxen]}, ${rss[extract/voxen]} | $(verdict "$(awk -v a="${rss[list/voxen]}" -v b="${rss[extract/voxen]}" 'BEGIN { print (a > b ? a : b) }')" 1536) |"
    fi
    if [[ " $images " == *" $container_image "* ]]; then
        k=$container_image
        for c in $containers; do
            for g in list extract; do
                r=$(ratio "${median[$k/$g/voxen-$c]:-}" "${median[$k/$g/voxen]:-}")
                echo "| $k in $c: $g voxen/raw <= 1.15 | $r | $(verdict "$r" 1.15) |"
            done
            if [ -n "${container_rss[list/raw]:-}" ]; then
                local grow
                grow=$(awk -v a="${container_rss[list/$c]}" -v b="${container_rss[extract/$c]}" -v ra="${container_rss[list/raw]}" -v rb="${container_rss[extract/raw]}" \
                    'BEGIN { x = a - ra; y = b - rb; print (x > y ? x : y) }')
                echo "| $k in $c: peak RSS within 1024 KB of raw | +$grow KB | $(verdict "$grow" 1024) |"
            fi
        done
    fi
    if [[ " $images " == *" a "* && " $images " == *" c "* ]]; then
        for g in list extract; do
            local pa pc limit=1.3
            [ "$g" = extract ] && limit=1.1
            pa=$(awk -v t="${median[a/$g/voxen]}" -v n="${img_files[a]}" 'BEGIN { printf "%.5f", t / n }')
            pc=$(awk -v t="${median[c/$g/voxen]}" -v n="${img_files[c]}" 'BEGIN { printf "%.5f", t / n }')
            r=$(ratio "$pc" "$pa")
            echo "| $g: time per file on c / on a <= $limit ($pc ms vs $pa ms) | $r | $(verdict "$r" "$limit") |"
        done
    fi
    # What each change bought and what bounds the goals, measured with
    # bench/compare.sh: kept with the table, so that a new run keeps them.
    if [ -f "$bench/levers.md" ]; then
        echo
        cat "$bench/levers.md"
    fi
    return 0
}

report | tee "$results"
echo
note "report written to $results"
# A run whose extraction was incomplete is a broken benchmark, not a slow one.
for key in "${!failed[@]}"; do
    if [ "${failed[$key]}" != 0 ]; then
        note "incomplete output: $key"
        exit 1
    fi
done

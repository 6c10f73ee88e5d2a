#!/usr/bin/env bash
# voxen against earlier voxen: the effect of each change, one revision after
# another, on one benchmark image.
#
#   bench/compare.sh [--image K] [--rounds N] REV...
#
# Builds each revision in Release (from `git archive`, under
# build-bench/rev-SHA), then on image K (default a) counts for extraction and
# listing the system calls (strace -f -c), the instructions (callgrind) and
# the peak RSS (/usr/bin/time, the median of 11 runs), and times all the
# revisions taking turns (runner.cpp, N rounds, default 101). Prints one
# table; asserts nothing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench=$repo/bench
image=a
rounds=101
while [ $# -gt 0 ]; do
    case $1 in
    --image) image=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    -*) echo "usage: bench/compare.sh [--image K] [--rounds N] REV..." >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || { echo "usage: bench/compare.sh [--image K] [--rounds N] REV..." >&2; exit 2; }
if locale -a 2>/dev/null | grep -qix 'c.utf-\?8'; then
    export LC_ALL=C.UTF-8
else
    export LC_ALL=C
fi
export MTOOLS_SKIP_CHECK=1
PATH=$PATH:/usr/sbin:/sbin

build=$repo/build-bench
work=${BENCH_WORK:-$build/work}/compare
mkdir -p "$work"
runner=$build/bench-runner
if [ ! -x "$runner" ] || [ "$bench/runner.cpp" -nt "$runner" ]; then
    mkdir -p "$build"
    c++ -std=c++20 -O2 -o "$runner" "$bench/runner.cpp"
fi
[ -f "$work/$image.img" ] || bash "$bench/make_image.sh" "$image" "$work/$image.img" "$work/src" >/dev/null
head -c 65536 /dev/zero | tr '\0' y >"$work/yes.txt"

declare -a shas
for rev in "$@"; do
    sha=$(git -C "$repo" rev-parse --short "$rev")
    shas+=("$sha")
    dir=$build/rev-$sha
    if [ ! -x "$dir/build/voxen" ]; then
        rm -rf "$dir"
        mkdir -p "$dir/src"
        git -C "$repo" archive "$sha" | tar -x -C "$dir/src"
        cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DVOXEN_TESTS=OFF >/dev/null
        cmake --build "$dir/build" -j "$(nproc 2>/dev/null || echo 2)" --target voxen >/dev/null
    fi
done

cd "$work"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >x.cmds
: >l.cmds
declare -A xs xi xr ls li lr
for sha in "${shas[@]}"; do
    v=$build/rev-$sha/build/voxen
    rm -rf out && mkdir out
    strace -f -c -o st.out "$v" x "$image.img" out/ <yes.txt >/dev/null 2>&1 || true
    xs[$sha]=$(awk '$NF == "total" { print $4 }' st.out)
    strace -f -c -o st.out "$v" l "$image.img" >/dev/null 2>&1 || true
    ls[$sha]=$(awk '$NF == "total" { print $4 }' st.out)
    rm -rf out && mkdir out
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$v" x "$image.img" out/ <yes.txt >/dev/null 2>&1 || true
    xi[$sha]=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$v" l "$image.img" >/dev/null 2>&1 || true
    li[$sha]=$(awk '/^(summary|totals):/ { print $2; exit }' cg.out)
    rm -f cg.out* st.out
    xr[$sha]=$(for _ in 1 2 3 4 5 6 7 8 9 10 11; do
        rm -rf out && mkdir out
        /usr/bin/time -f %M "$v" x "$image.img" out/ <yes.txt 2>&1 >/dev/null | tail -n 1
    done | median)
    lr[$sha]=$(for _ in 1 2 3 4 5 6 7 8 9 10 11; do /usr/bin/time -f %M "$v" l "$image.img" 2>&1 >/dev/null | tail -n 1; done | median)
    printf '%s\t%s\t-\t%s\t%s\tx\t%s\tout/\n' "$sha" 'rm -rf out && mkdir out' yes.txt "$v" "$image.img" >>x.cmds
    printf '%s\t-\t-\t-\t%s\tl\t%s\n' "$sha" "$v" "$image.img" >>l.cmds
done
declare -A xt lt
while IFS=$'\t' read -r label _ _ med _; do xt[$label]=$med; done < <("$runner" "$rounds" 5 x.cmds x.raw)
while IFS=$'\t' read -r label _ _ med _; do lt[$label]=$med; done < <("$runner" "$((rounds * 2))" 5 l.cmds l.raw)

echo "Image $image, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg):"
echo
echo "| revision | extract ms | syscalls | instructions | RSS KB | list ms | syscalls | instructions | RSS KB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for sha in "${shas[@]}"; do
    printf '| %s %s | %.3f | %s | %.2f M | %s | %.3f | %s | %.2f M | %s |\n' "$sha" \
        "$(git -C "$repo" log -1 --format=%s "$sha" | cut -c1-50)" \
        "${xt[$sha]}" "${xs[$sha]}" "$(awk -v a="${xi[$sha]}" 'BEGIN { print a / 1e6 }')" "${xr[$sha]}" \
        "${lt[$sha]}" "${ls[$sha]}" "$(awk -v a="${li[$sha]}" 'BEGIN { print a / 1e6 }')" "${lr[$sha]}"
done

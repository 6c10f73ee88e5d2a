#!/usr/bin/env bash
# A short run of each libFuzzer target: fuzz/run.sh BUILD_DIR [SECONDS].
# Each target starts from its committed corpus and regression cases; inputs
# it finds go to BUILD_DIR/fuzz-corpus/ (the committed corpus is left as it
# is), a crashing input to BUILD_DIR/fuzz-crash/. Fails on the first crash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}

# target, corpus name, extra libFuzzer flags
targets=(
  "run_image image -max_len=65536"
  "text_ops text"
  "media_read media -max_len=131072"
)
for entry in "${targets[@]}"; do
  read -r target name flags <<<"$entry"
  binary="$build/fuzz/fuzz_$target"
  found="$build/fuzz-corpus/$name"
  crash="$build/fuzz-crash/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$found" "$crash"
  echo "fuzz_$target: ${seconds} s (log: $log)"
  # shellcheck disable=SC2086
  if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 $flags \
      -artifact_prefix="$crash/" "$found" "fuzz/corpus/$name" "fuzz/regressions/$name" \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$target found a failing input in $crash/; once it is fixed, add it to" \
      "fuzz/regressions/$name/ so that every test run replays it." >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$log" || true
done

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the file turbo run (through the controller, no window) against `wc -l`
# on the same generated spin list of 10 million lines, side by side.
# usage: bench/turbo_vs_wc.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build}/bench/quintaro_bench
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
file=$(mktemp --suffix=.txt)
trap 'rm -f "$file"' EXIT

awk 'BEGIN {
  srand(12345); split("1 3 5 7 9 12 14 16 18 19 21 23 25 27 30 32 34 36", r, " ");
  for (i in r) red[r[i]] = 1;
  for (i = 0; i < 10000000; i++) {
    x = int(rand() * 37);
    if (x == 0) printf "        0\r\n"; else if (x in red) printf "%d\r\n", x; else printf "               %d\r\n", x;
  }
}' > "$file"
echo "file: $(wc -l < "$file") lines, $(du -h "$file" | cut -f1)"

TIMEFORMAT=%3R
best=999
for _ in 1 2 3 4 5; do
  t=$( { time wc -l "$file" >/dev/null; } 2>&1 )
  best=$(echo "if ($t < $best) $t else $best" | bc)
done
echo "wc -l:            ${best} s"
QUINTARO_BENCH_FILE="$file" "$bench" --benchmark_filter='FileTurbo|RandomTurbo|BulkReader' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_min|_mean|Benchmark' || true

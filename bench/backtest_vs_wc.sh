#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times quintaro-backtest against `cat | wc -l` on the same spin lists, side by
# side, and reports the tool's peak resident memory.
# usage: bench/backtest_vs_wc.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build}/tools/quintaro-backtest
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Spin lists written as the program saves them: entry texts padded by colour, CR LF.
spins() {
  awk -v n="$1" -v seed="$2" 'BEGIN {
    srand(seed); split("1 3 5 7 9 12 14 16 18 19 21 23 25 27 30 32 34 36", r, " ");
    for (i in r) red[r[i]] = 1;
    for (i = 0; i < n; i++) {
      x = int(rand() * 37);
      if (x == 0) printf "        0\r\n"; else if (x in red) printf "%d\r\n", x; else printf "               %d\r\n", x;
    }
  }'
}

best() {  # best wall time of 5 runs of a command, in seconds
  local best=999999 start end t
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N); eval "$1" >/dev/null; end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l); (( $(echo "$t < $best" | bc -l) )) && best=$t
  done
  printf '%.3f' "$best"
}

mkdir "$work/folder"
for f in $(seq -w 1 200); do spins 50000 "$f" > "$work/folder/p$f.txt"; done
echo "folder: 200 files x 50,000 spins, $(du -sh "$work/folder" | cut -f1)"
wc_time=$(best "cat $work/folder/* | wc -l")
tool_time=$(best "$tool $work/folder $work/report.txt")
echo "cat | wc -l:        ${wc_time} s"
echo "quintaro-backtest:  ${tool_time} s  ($(echo "scale=2; $tool_time / $wc_time" | bc -l) x)"
echo "peak memory:        $( /usr/bin/time -f %M "$tool" "$work/folder" "$work/report.txt" 2>&1 >/dev/null | tail -1) KiB"

mkdir "$work/big"
for _ in $(seq 1 10); do cat "$work/folder"/*; done > "$work/big/un-giga.txt"
echo "single file: $(du -sh "$work/big/un-giga.txt" | cut -f1)"
echo "peak memory:        $( /usr/bin/time -f %M "$tool" "$work/big" "$work/report.txt" 2>&1 >/dev/null | tail -1) KiB"

mkdir "$work/oneline"
head -c 100000000 /dev/zero | tr '\0' '5' > "$work/oneline/una-riga.txt"
echo "100 MB file of one line (ends with an error, as it should):"
echo "peak memory:        $( /usr/bin/time -f %M "$tool" "$work/oneline" "$work/report.txt" 2>&1 >/dev/null | tail -1) KiB"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the folder back-test and the file turbo run against `wc -l` and
# `cat | wc -l` on the same spin lists, round after round so that every command
# meets the same load, and gives medians, ratios and peak memory. With several
# build folders (say one of the code before a change and one after) all run
# side by side.
# usage: bench/targets_vs_wc.sh [ROUNDS] BUILD_DIR...   (default: 11 rounds, build)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=11
if [[ ${1:-} =~ ^[0-9]+$ ]]; then rounds=$1; shift; fi
builds=("${@:-build}")
for b in "${builds[@]}"; do
  for t in tools/quintaro-backtest bench/quintaro-turbo-file; do
    [ -x "$b/$t" ] || { echo "build first: $b/$t is missing" >&2; exit 1; }
  done
done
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

mkdir "$work/folder" "$work/one" "$work/giga"
for f in $(seq -w 1 200); do spins 50000 "$f" > "$work/folder/p$f.txt"; done
spins 10000000 12345 > "$work/one/dieci-milioni.txt"
for _ in $(seq 1 10); do cat "$work/folder"/*; done > "$work/giga/un-giga.txt"
echo "folder: 200 files x 50,000 spins, $(du -sh "$work/folder" | cut -f1); one file: 10,000,000 spins, $(du -h "$work/one/dieci-milioni.txt" | cut -f1); big file: $(du -h "$work/giga/un-giga.txt" | cut -f1)"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
cat "$work/folder"/* "$work/one"/* "$work/giga"/* > /dev/null  # into the page cache

# name@@command; each round runs every one once, in this order.
commands=(
  "wc -l (folder)@@wc -l $work/folder/*"
  "cat | wc -l (folder)@@cat $work/folder/* | wc -l"
  "wc -l (one file)@@wc -l $work/one/dieci-milioni.txt"
)
for b in "${builds[@]}"; do
  tool=$b/tools/quintaro-backtest
  commands+=("$b: back-test (folder)@@$tool $work/folder $work/report.txt")
  if [[ $("$tool" --help) == *--threads* ]]; then
    commands+=("$b: back-test --threads 1 (folder)@@$tool --threads 1 $work/folder $work/report.txt")
  fi
  commands+=("$b: back-test (one file)@@$tool $work/one $work/report.txt")
  commands+=("$b: file turbo (one file)@@$b/bench/quintaro-turbo-file $work/one/dieci-milioni.txt")
done

declare -A times
for _ in $(seq 1 "$rounds"); do
  for entry in "${commands[@]}"; do
    name=${entry%%@@*}
    start=$EPOCHREALTIME
    eval "${entry#*@@}" > /dev/null
    times[$name]+="$(echo "$EPOCHREALTIME - $start" | bc -l) "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med
for entry in "${commands[@]}"; do
  name=${entry%%@@*}
  med[$name]=$(echo "${times[$name]}" | median)
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '\n%-52s %9s %12s %14s\n' "median of $rounds" seconds "x wc -l" "x cat | wc -l"
for entry in "${commands[@]}"; do
  name=${entry%%@@*}
  case $name in
    *"(folder)") ref=${med["wc -l (folder)"]}; cat_ref=$(ratio "${med[$name]}" "${med["cat | wc -l (folder)"]}") ;;
    *) ref=${med["wc -l (one file)"]}; cat_ref= ;;
  esac
  printf '%-52s %9.4f %12s %14s\n' "$name" "${med[$name]}" "$(ratio "${med[$name]}" "$ref")" "$cat_ref"
done

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
printf '\n%-52s %10s\n' "peak resident memory" KiB
for b in "${builds[@]}"; do
  tool=$b/tools/quintaro-backtest
  printf '%-52s %10s\n' "$b: back-test (folder)" "$(peak "$tool" "$work/folder" "$work/report.txt")"
  printf '%-52s %10s\n' "$b: back-test (one file)" "$(peak "$tool" "$work/one" "$work/report.txt")"
  printf '%-52s %10s\n' "$b: back-test (1 GB file)" "$(peak "$tool" "$work/giga" "$work/report.txt")"
  printf '%-52s %10s\n' "$b: file turbo (one file)" "$(peak "$b/bench/quintaro-turbo-file" "$work/one/dieci-milioni.txt")"
  printf '%-52s %10s\n' "$b: file turbo (1 GB file)" "$(peak "$b/bench/quintaro-turbo-file" "$work/giga/un-giga.txt")"
done
printf '%-52s %10s\n' "wc -l (1 GB file)" "$(peak wc -l "$work/giga/un-giga.txt")"

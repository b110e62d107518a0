#!/usr/bin/env bash
# What exclude rules cost a walk: ombrel-scan on the generated tree without
# rules and with twenty that leave nothing out (so both walks read the same
# entries and only the matching differs), in paired runs, alternating which
# goes first. Prints the median wall and CPU time of each and the median of
# the pairs' ratios.
#   bash bench/exclude_bench.sh [--files N] [--folders N] [--runs N] [--dir PATH] [--build-dir DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=1000000
folders=100000
runs=7
dir=/tmp/ombrel-bench-tree
build_dir=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --build-dir) build_dir=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--files N] [--folders N] [--runs N] [--dir PATH] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
source "$top/bench/lib.sh"
if [[ -z $build_dir ]]; then
  bench_build
  build_dir=$top/build
fi
scan="$build_dir/ombrel-scan"
GEN_TREE="$build_dir/gen-tree" ensure_tree "$dir" "$files" "$folders"

# Twenty rules of every kind a user writes: names, suffixes, prefixes, globs,
# anchored and whole-path ones, none of which the generated names match.
rules=()
for p in '*.pyc' '*.class' 'node_modules' '.git/' '__pycache__/' 'target/' '*.swp' '*~' '.cache/' 'Thumbs.db' \
         '*.tmp' 'build-*' '/proc' '/sys/' '**/.venv' 'vendor/**/test' 'dir*/cache' '*.o?' '?.bak' 'CMakeFiles/'; do
  rules+=(--exclude "$p")
done

cpu_and_wall() {  # prints "wall cpu" of one run
  /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1, $2 + $3}'
}
"$scan" --engine walk "$dir" >/dev/null  # warm the page cache
plain_w=() plain_c=() ruled_w=() ruled_c=() ratios=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    read -r rw rc < <(cpu_and_wall "$scan" --engine walk "${rules[@]}" "$dir")
    read -r pw pc < <(cpu_and_wall "$scan" --engine walk "$dir")
  else
    read -r pw pc < <(cpu_and_wall "$scan" --engine walk "$dir")
    read -r rw rc < <(cpu_and_wall "$scan" --engine walk "${rules[@]}" "$dir")
  fi
  plain_w+=("$pw") plain_c+=("$pc") ruled_w+=("$rw") ruled_c+=("$rc")
  ratios+=("$(awk -v a="$rw" -v b="$pw" 'BEGIN {print a / b}')")
done
printf 'no rules:  wall %s s, CPU %s s (median of %d)\n' "$(printf '%s\n' "${plain_w[@]}" | median)" \
  "$(printf '%s\n' "${plain_c[@]}" | median)" "$runs"
printf '20 rules:  wall %s s, CPU %s s\n' "$(printf '%s\n' "${ruled_w[@]}" | median)" "$(printf '%s\n' "${ruled_c[@]}" | median)"
printf 'with / without, median of paired runs: %s\n' "$(printf '%s\n' "${ratios[@]}" | median)"

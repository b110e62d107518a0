#!/usr/bin/env bash
# Times ombrel-scan's directory walk against du, gdu and ncdu on one generated
# tree, page cache warm, and prints the median wall time and peak memory of each
# with ratios to the fastest peer.
#   bash bench/scan_bench.sh [--files N] [--folders N] [--runs N] [--dir PATH] [--tmpfs]
# --tmpfs (root only) keeps the tree on a tmpfs mounted at --dir's parent, so
# every run reads memory even where the page cache is too small to hold the
# tree's folders and inodes between runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=1000000
folders=100000
runs=5
dir=/tmp/ombrel-bench-tree
tmpfs=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --tmpfs) tmpfs=1; shift ;;
    *) echo "usage: $0 [--files N] [--folders N] [--runs N] [--dir PATH] [--tmpfs]" >&2; exit 2 ;;
  esac
done
if [[ $tmpfs == 1 && $dir == /tmp/ombrel-bench-tree ]]; then
  dir=/tmp/ombrel-bench-tmpfs/tree
fi

source "$top/bench/lib.sh"
bench_build
scan="$top/build/ombrel-scan"

if [[ $tmpfs == 1 ]]; then
  mnt=$(dirname "$dir")
  mkdir -p "$mnt"
  mountpoint -q "$mnt" || mount -t tmpfs -o size=16g ombrel-bench "$mnt"
fi

ensure_tree "$dir" "$files" "$folders"

declare -A cmds=(
  [ombrel-scan]="$scan --engine walk --timings $dir"
  [du]="du -s $dir"
  [gdu]="gdu -n -p -s $dir"
  [ncdu]="ncdu -0 -x -o /dev/null $dir"
)
order=(ombrel-scan du gdu ncdu)

# Warm the page cache (dentries and inodes) before any timing.
du -s "$dir" >/dev/null
"$scan" --engine walk "$dir" >/dev/null


declare -A wall rss
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for r in $(seq "$runs"); do
  # Interleave the commands so machine noise spreads evenly over them.
  for name in "${order[@]}"; do
    read -r -a argv <<<"${cmds[$name]}"
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$log" "${argv[@]}" >/dev/null 2>"$log.err"
    end=$(date +%s.%N)
    wall[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
    rss[$name]+="$(tail -n 1 "$log") "
    if [[ $name == ombrel-scan ]]; then
      timings=$(grep '^listing' "$log.err" || true)
    fi
  done
done
rm -f "$log.err"

declare -A mwall mrss
for name in "${order[@]}"; do
  mwall[$name]=$(tr ' ' '\n' <<<"${wall[$name]}" | grep . | median)
  mrss[$name]=$(tr ' ' '\n' <<<"${rss[$name]}" | grep . | median)
done
fastest=$(for n in du gdu ncdu; do echo "${mwall[$n]}"; done | sort -n | head -n 1)

echo
echo "tree: $files files in $folders folders under $dir ($(stat -f -c %T "$dir")), $runs runs each, medians"
printf '%-12s %10s %12s %14s\n' command "wall s" "peak MiB" "wall/fastest"
for name in "${order[@]}"; do
  awk -v n="$name" -v w="${mwall[$name]}" -v m="${mrss[$name]}" -v f="$fastest" \
    'BEGIN {printf "%-12s %10.3f %12.1f %14.2f\n", n, w, m / 1024, w / f}'
done
echo "ombrel-scan (last run): $timings"

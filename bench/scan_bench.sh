#!/usr/bin/env bash
# Times ombrel-scan's directory walk against du, gdu and ncdu and against the
# bare floor (floor-walk: open, getdents64 and fstatat on N threads, building
# nothing) on one generated tree, and prints the median wall time, CPU time and
# peak memory of each with ratios to the floor and to the fastest peer.
#   bash bench/scan_bench.sh [--files N] [--folders N] [--runs N] [--dir PATH] [--tmpfs]
#                            [--cold] [--build-dir DIR]
# Warm (always): the page cache holds the tree; the floor runs on 2 threads.
# --cold (root only) first times every command with the caches dropped before
# each run (sync; echo 3 > /proc/sys/vm/drop_caches); the floor runs on 16
# threads, which is what concurrent requests get from the disk.
# --tmpfs (root only) keeps the tree on a tmpfs mounted at --dir's parent, so
# every run reads memory even where the page cache is too small to hold the
# tree's folders and inodes between runs.
# --build-dir uses the programs already built there (ombrel-scan, gen-tree,
# floor-walk, live-walk) instead of setting up and building into build/.
# Warm, it then times the walk as the window runs it, with and without a
# window taking snapshots of it as it grows (live-walk, paired runs back to
# back), and prints the median of each and the median of the pairs' ratios;
# --publishing-only times that alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=1000000
folders=100000
runs=5
dir=/tmp/ombrel-bench-tree
tmpfs=0
cold=0
build_dir=
publishing_only=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --tmpfs) tmpfs=1; shift ;;
    --cold) cold=1; shift ;;
    --build-dir) build_dir=$(cd "$2" && pwd); shift 2 ;;
    --publishing-only) publishing_only=1; shift ;;
    *) echo "usage: $0 [--files N] [--folders N] [--runs N] [--dir PATH] [--tmpfs] [--cold] [--build-dir DIR]" \
            "[--publishing-only]" >&2
       exit 2 ;;
  esac
done
if [[ $cold == 1 && ( $tmpfs == 1 || $(id -u) != 0 ) ]]; then
  echo "$0: --cold needs root (to drop the caches) and a tree on a disk, not --tmpfs" >&2
  exit 2
fi
if [[ $tmpfs == 1 && $dir == /tmp/ombrel-bench-tree ]]; then
  dir=/tmp/ombrel-bench-tmpfs/tree
fi

source "$top/bench/lib.sh"
if [[ -z $build_dir ]]; then
  bench_build
  build_dir=$top/build
fi
scan="$build_dir/ombrel-scan"
floor="$build_dir/floor-walk"

if [[ $tmpfs == 1 ]]; then
  mnt=$(dirname "$dir")
  mkdir -p "$mnt"
  mountpoint -q "$mnt" || mount -t tmpfs -o size=16g ombrel-bench "$mnt"
fi

GEN_TREE="$build_dir/gen-tree" ensure_tree "$dir" "$files" "$folders"

declare -A cmds=(
  [ombrel-scan]="$scan --engine walk --timings $dir"
  [floor-2]="$floor --threads 2 $dir"
  [floor-16]="$floor --threads 16 $dir"
  [du]="du -s $dir"
  [gdu]="gdu -n -p -s $dir"
  [ncdu]="ncdu -0 -x -o /dev/null $dir"
)
# Only the peers installed here are compared.
peers=()
for p in du gdu ncdu; do
  command -v "$p" >/dev/null && peers+=("$p")
done

log=$(mktemp)
trap 'rm -f "$log" "$log.err"' EXIT
declare -A wall cpu rss timings

# One run of a command: appends its wall seconds, CPU seconds (user + system)
# and peak resident KiB to the lists kept under "mode/name".
time_one() {
  local mode=$1 name=$2 start end
  local -a argv
  read -r -a argv <<<"${cmds[$name]}"
  if [[ $mode == cold ]]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$log" "${argv[@]}" >/dev/null 2>"$log.err"
  end=$(date +%s.%N)
  local -a t
  read -r -a t < <(tail -n 1 "$log")
  wall[$mode/$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
  cpu[$mode/$name]+="$(awk -v u="${t[0]}" -v s="${t[1]}" 'BEGIN {print u + s}') "
  rss[$mode/$name]+="${t[2]} "
  if [[ $name == ombrel-scan ]]; then
    timings[$mode]=$(grep '^listing' "$log.err" || true)
  fi
}

med() { tr ' ' '\n' <<<"$1" | grep . | median; }

# Times each command of the mode `runs` times, interleaved so machine noise
# spreads evenly over them (ours and the floor run back to back), then prints
# the medians with ratios to the floor and to the fastest peer.
bench_mode() {
  local mode=$1 floor_name=$2
  local order=(ombrel-scan "$floor_name" "${peers[@]}")
  for r in $(seq "$runs"); do
    for name in "${order[@]}"; do time_one "$mode" "$name"; done
  done
  local fastest=
  if [[ ${#peers[@]} -gt 0 ]]; then
    fastest=$(for n in "${peers[@]}"; do med "${wall[$mode/$n]}"; done | sort -n | head -n 1)
  fi
  local fw
  fw=$(med "${wall[$mode/$floor_name]}")
  echo
  echo "$mode: $runs runs each, medians"
  printf '%-12s %10s %10s %12s %12s %14s\n' command "wall s" "CPU s" "peak MiB" "wall/floor" "wall/fastest"
  for name in "${order[@]}"; do
    awk -v n="$name" -v w="$(med "${wall[$mode/$name]}")" -v c="$(med "${cpu[$mode/$name]}")" \
      -v m="$(med "${rss[$mode/$name]}")" -v fl="$fw" -v f="$fastest" \
      'BEGIN {printf "%-12s %10.3f %10.3f %12.1f %12.2f %14s\n", n, w, c, m / 1024, w / fl,
              f == "" ? "-" : sprintf("%.2f", w / f)}'
  done
  echo "ombrel-scan (last run): ${timings[$mode]}"
}

echo "tree: $files files in $folders folders under $dir ($(stat -f -c %T "$dir"))"
echo "peers installed: ${peers[*]:-none}"
if [[ $cold == 1 ]]; then
  bench_mode cold floor-16
fi

# Warm the page cache (dentries and inodes) before any warm timing.
du -s "$dir" >/dev/null
"$scan" --engine walk "$dir" >/dev/null
if [[ $publishing_only == 0 ]]; then
  bench_mode warm floor-2
fi

# The walk with a window taking its snapshots against the same walk without:
# pairs back to back, in alternating order, so a pair shares the machine's
# state; the ratio of each pair, then their median.
live="$build_dir/live-walk"
quiet_s=() publish_s=() ratios=() quiet_cpu=() publish_cpu=() cpu_ratios=()
cpu_of() { sed -e 's/^[^,]*, CPU \([0-9.]*\) s.*/\1/' <<<"$1"; }
for r in $(seq "$runs"); do
  if (( r % 2 )); then
    q=$("$live" "$dir"); p=$("$live" --publish "$dir")
  else
    p=$("$live" --publish "$dir"); q=$("$live" "$dir")
  fi
  qs=${q%% s,*} ps=${p%% s,*} qc=$(cpu_of "$q") pc=$(cpu_of "$p")
  quiet_s+=("$qs") publish_s+=("$ps") quiet_cpu+=("$qc") publish_cpu+=("$pc")
  ratios+=("$(awk -v a="$ps" -v b="$qs" 'BEGIN {print a / b}')")
  cpu_ratios+=("$(awk -v a="$pc" -v b="$qc" 'BEGIN {print a / b}')")
  echo "pair $r: without $q | with $p"
done
echo
echo "walk while publishing snapshots (warm, $runs pairs, medians):"
printf '  wall: without %.3f s, with %.3f s, median ratio of the pairs %.3f\n' \
  "$(printf '%s\n' "${quiet_s[@]}" | median)" "$(printf '%s\n' "${publish_s[@]}" | median)" \
  "$(printf '%s\n' "${ratios[@]}" | median)"
printf '  CPU:  without %.3f s, with %.3f s, median ratio of the pairs %.3f\n' \
  "$(printf '%s\n' "${quiet_cpu[@]}" | median)" "$(printf '%s\n' "${publish_cpu[@]}" | median)" \
  "$(printf '%s\n' "${cpu_ratios[@]}" | median)"

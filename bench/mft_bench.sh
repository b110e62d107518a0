#!/usr/bin/env bash
# The NTFS fast path against a walk of the same volume mounted by ntfs-3g, on
# an image held in memory (a tmpfs; needs root, /dev/fuse and ntfs-3g).
#   bash bench/mft_bench.sh [--files N] [--folders N] [--runs N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=220000
folders=20000
runs=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--folders N] [--runs N]" >&2; exit 2 ;;
  esac
done
source "$top/bench/lib.sh"
bench_build
scan="$top/build/ombrel-scan"
work=/tmp/ombrel-mft-bench
mkdir -p "$work"
mountpoint -q "$work" || mount -t tmpfs -o size=4g ombrel-mft-bench "$work"
image="$work/ntfs-$files-$folders.img"
mnt="$work/mnt"
mkdir -p "$mnt"
if [[ ! -e "$image" ]]; then
  truncate -s 3G "$image.tmp"
  mkntfs -F -Q -q "$image.tmp" >/dev/null 2>&1
  ntfs-3g "$image.tmp" "$mnt"
  echo "populating $files files in $folders folders through ntfs-3g ..."
  "$top/build/gen-tree" "$mnt/tree" "$files" "$folders" 1
  umount "$mnt"
  mv "$image.tmp" "$image"
fi
"$scan" --engine mft "$image" >/dev/null  # warm
mft=$(for r in $(seq "$runs"); do seconds_of "$scan" --engine mft "$image"; done | median)
ntfs-3g -o ro "$image" "$mnt"
"$scan" --engine walk "$mnt" >/dev/null
walk=$(for r in $(seq "$runs"); do seconds_of "$scan" --engine walk "$mnt"; done | median)
walk_summary=$("$scan" --engine walk "$mnt")
umount "$mnt"
timing=$("$top/build/mft-timing" "$image")
in_use=$(sed -n 's/.*(in use \([0-9]*\)).*/\1/p' <<<"$timing")
echo
echo "image: $image ($in_use records in use), $runs runs each, medians"
"$scan" --engine mft "$image"
echo "$walk_summary"
awk -v m="$mft" -v w="$walk" -v n="$in_use" 'BEGIN {
  printf "ombrel-scan --engine mft   %8.3f s  %10.0f records/s\n", m, n / m
  printf "ombrel-scan --engine walk  %8.3f s  (ntfs-3g mount)   mft is %.1f x faster\n", w, w / m }'
echo "$timing"

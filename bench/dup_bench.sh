#!/usr/bin/env bash
# The duplicate finder against jdupes, fdupes and rmlint on one generated
# photo-backup set held in memory (a tmpfs when run as root), then saving and
# comparing a snapshot of the scan benchmark's tree of a million files.
#   bash bench/dup_bench.sh [--files N] [--mib N] [--runs N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=20000
mib=2048
runs=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--mib N] [--runs N]" >&2; exit 2 ;;
  esac
done

source "$top/bench/lib.sh"
bench_build
scan="$top/build/ombrel-scan"
work=/tmp/ombrel-dup-bench
mkdir -p "$work"
if [[ $(id -u) -eq 0 ]] && ! mountpoint -q "$work"; then
  mount -t tmpfs -o size=$((mib * 2 + 2048))m ombrel-dup-bench "$work"
fi
set_dir="$work/set-$files-$mib"
[[ -d "$set_dir" ]] || "$top/build/gen-copies" "$set_dir" "$files" "$mib" 1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Groups as sorted lines of sorted paths, whatever order a tool prints them in.
normalize() {
  awk 'BEGIN {RS=""; FS="\n"} {n=split($0, p, "\n"); line=""; for (i=1;i<=n;i++) if (p[i] !~ /^groups: /) print NR "\t" p[i]}' "$1" |
    sort -t $'\t' -k1,1n -k2 | awk -F'\t' '{g[$1]=g[$1] (g[$1]==""?"":"|") $2} END {for (k in g) print g[k]}' | sort
}

declare -A cmds=(
  [ombrel-scan]="$scan --engine walk --timings --duplicates $set_dir"
  [jdupes]="jdupes -r -q $set_dir"
  [fdupes]="fdupes -r -q $set_dir"
  [rmlint]="rmlint --no-with-color -o fdupes:$out/rmlint.out $set_dir"
)
order=(ombrel-scan jdupes fdupes rmlint)
cat "$set_dir"/*/* >/dev/null  # into the page cache
declare -A wall
for r in $(seq "$runs"); do
  for name in "${order[@]}"; do
    read -r -a argv <<<"${cmds[$name]}"
    start=$(date +%s.%N)
    (cd "$out" && "${argv[@]}" >"$out/$name.out" 2>"$out/$name.err") || true
    end=$(date +%s.%N)
    wall[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
  done
done
# ombrel-scan prints its summary line first.
tail -n +2 "$out/ombrel-scan.out" >"$out/ombrel.groups"
cp "$out/rmlint.out" "$out/rmlint.groups" 2>/dev/null || true
normalize "$out/ombrel.groups" >"$out/ombrel.norm"

speed=$(openssl speed -evp sha256 -bytes 65536 -seconds 3 2>/dev/null | awk '/^sha256/ {sub("k","",$2); print $2 * 1000}')
hash_line=$(grep '^duplicates' "$out/ombrel-scan.err")
# Hashing time is summed over the threads, so this is the speed of one thread.
hashed=$(awk '{print $8 / $5}' <<<"$hash_line")

echo
echo "set: $files files, $mib MiB under $set_dir ($(stat -f -c %T "$set_dir")), $runs runs each, medians"
fastest=$(for n in jdupes fdupes rmlint; do tr ' ' '\n' <<<"${wall[$n]}" | grep . | median; done | sort -n | head -n 1)
printf '%-12s %10s %14s %14s\n' command "wall s" "wall/fastest" "same groups"
for name in "${order[@]}"; do
  w=$(tr ' ' '\n' <<<"${wall[$name]}" | grep . | median)
  same=-
  if [[ $name != ombrel-scan ]]; then
    src="$out/$name.out"; [[ $name == rmlint ]] && src="$out/rmlint.groups"
    normalize "$src" | cmp -s - "$out/ombrel.norm" && same=yes || same=NO
  fi
  awk -v n="$name" -v w="$w" -v f="$fastest" -v s="$same" 'BEGIN {printf "%-12s %10.3f %14.2f %14s\n", n, w, w / f, s}'
done
echo "ombrel-scan: $(grep -c . "$out/ombrel.norm") groups; $hash_line"
awk -v h="$hashed" -v s="$speed" 'BEGIN {printf "hashing per thread %.0f MB/s, openssl speed -evp sha256: %.0f MB/s (%.0f%%)\n", h / 1e6, s / 1e6, 100 * h / s}'

# Snapshots of the scan benchmark's tree.
tree=/tmp/ombrel-bench-tree
if [[ -e "$tree/.ombrel-bench-1000000-100000" ]]; then
  rm -f "$out/snap.json"
  /usr/bin/time -f 'peak %M KB' "$scan" --engine walk --timings --save-snapshot "$out/snap.json" "$tree" 2>&1 >/dev/null | grep -E 'listing|snapshot|peak'
  /usr/bin/time -f 'peak %M KB' "$scan" --engine walk --timings --compare "$out/snap.json" "$tree" 2>&1 >/dev/null | grep -E 'listing|snapshot|peak'
  ls -l "$out/snap.json" | awk '{print "snapshot file:", $5, "bytes"}'
else
  echo "(run bench/scan_bench.sh first for the snapshot figures of a million files)"
fi

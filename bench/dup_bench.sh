#!/usr/bin/env bash
# The duplicate finder against jdupes, fdupes and rmlint on two generated sets
# held in memory (a tmpfs when run as root): photo-backup-like copies of large
# files, and many small files (1 to 64 KiB, like documentation and
# translations) of which some folders were copied; then saving and comparing a
# snapshot of the scan benchmark's tree of a million files.
#   bash bench/dup_bench.sh [--files N] [--mib N] [--small N] [--runs N] [--build-dir DIR]
# --files and --mib size the photo set, --small the number of small files.
# --build-dir uses the programs already built there (ombrel-scan, gen-copies)
# instead of setting up and building into build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=20000
mib=2048
small=60000
runs=5
build_dir=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build-dir) build_dir=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--files N] [--mib N] [--small N] [--runs N] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done

source "$top/bench/lib.sh"
if [[ -z $build_dir ]]; then
  bench_build
  build_dir=$top/build
fi
scan="$build_dir/ombrel-scan"
work=/tmp/ombrel-dup-bench
mkdir -p "$work"
if [[ $(id -u) -eq 0 ]] && ! mountpoint -q "$work"; then
  mount -t tmpfs -o size=$((mib * 2 + small / 32 + 2048))m ombrel-dup-bench "$work"
fi
set_dir="$work/set-$files-$mib"
[[ -d "$set_dir" ]] || "$build_dir/gen-copies" "$set_dir" "$files" "$mib" 1
small_dir="$work/small-$small"
[[ -d "$small_dir" ]] || "$build_dir/gen-copies" --small "$small_dir" "$small" 1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Groups as sorted lines of sorted paths, whatever order a tool prints them in.
normalize() {
  awk 'BEGIN {RS=""; FS="\n"} {n=split($0, p, "\n"); line=""; for (i=1;i<=n;i++) if (p[i] !~ /^groups: /) print NR "\t" p[i]}' "$1" |
    sort -t $'\t' -k1,1n -k2 | awk -F'\t' '{g[$1]=g[$1] (g[$1]==""?"":"|") $2} END {for (k in g) print g[k]}' | sort
}

# The n-th number of a list.
nth() { tr ' ' '\n' <<<"$1" | grep . | sed -n "$2p"; }
med() { tr ' ' '\n' <<<"$1" | grep . | median; }
# The median of the ratios of two lists of paired runs.
paired_ratio() {
  local r
  for r in $(seq "$runs"); do awk -v a="$(nth "$1" "$r")" -v b="$(nth "$2" "$r")" 'BEGIN {print a / b}'; done | median
}

command -v jdupes >/dev/null || { echo "$0: jdupes is needed, the peer every ratio is taken to" >&2; exit 1; }
# Only the other peers installed here are compared.
order=(ombrel-scan jdupes)
for p in fdupes rmlint; do
  command -v "$p" >/dev/null && order+=("$p")
done
# Times every command on one set, interleaved so machine noise spreads evenly
# over them, then prints the medians of wall and CPU time (user + system), the
# medians of the paired ratios to jdupes, and whether each found our groups.
bench_set() {
  local title=$1 dir=$2
  declare -A cmds=(
    [ombrel-scan]="$scan --engine walk --timings --duplicates $dir"
    [jdupes]="jdupes -r -q $dir"
    [fdupes]="fdupes -r -q $dir"
    [rmlint]="rmlint --no-with-color -o fdupes:$out/rmlint.out $dir"
  )
  declare -A wall cpu
  local r name start end
  local -a argv t
  find "$dir" -type f -exec cat {} + >/dev/null  # into the page cache
  for r in $(seq "$runs"); do
    for name in "${order[@]}"; do
      read -r -a argv <<<"${cmds[$name]}"
      start=$(date +%s.%N)
      (cd "$out" && /usr/bin/time -f '%U %S' -o "$out/time" "${argv[@]}" >"$out/$name.out" 2>"$out/$name.err") || true
      end=$(date +%s.%N)
      read -r -a t < <(tail -n 1 "$out/time")
      wall[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
      cpu[$name]+="$(awk -v u="${t[0]}" -v s="${t[1]}" 'BEGIN {print u + s}') "
    done
  done
  # ombrel-scan prints its summary line last.
  grep -v '^groups: ' "$out/ombrel-scan.out" >"$out/ombrel.groups"
  normalize "$out/ombrel.groups" >"$out/ombrel.norm"

  echo
  echo "$title: $(find "$dir" -type f | wc -l) files, $(du -sh "$dir" | cut -f1) under $dir ($(stat -f -c %T "$dir")), $runs runs each, medians"
  printf '%-12s %8s %8s %12s %12s %12s\n' command "CPU s" "wall s" "CPU/jdupes" "wall/jdupes" "same groups"
  local same src
  for name in "${order[@]}"; do
    same=-
    if [[ $name != ombrel-scan ]]; then
      src="$out/$name.out"; [[ $name == rmlint ]] && src="$out/rmlint.out"
      normalize "$src" | cmp -s - "$out/ombrel.norm" && same=yes || same=NO
    fi
    printf '%-12s %8.3f %8.3f %12.2f %12.2f %12s\n' "$name" "$(med "${cpu[$name]}")" "$(med "${wall[$name]}")" \
      "$(paired_ratio "${cpu[$name]}" "${cpu[jdupes]}")" "$(paired_ratio "${wall[$name]}" "${wall[jdupes]}")" "$same"
  done
  echo "ombrel-scan: $(grep '^groups: ' "$out/ombrel-scan.out"); $(grep '^duplicates' "$out/ombrel-scan.err")"
}

bench_set "photo copies" "$set_dir"
hash_line=$(grep '^duplicates' "$out/ombrel-scan.err")
speed=$(openssl speed -evp sha256 -bytes 65536 -seconds 3 2>/dev/null | awk '/^sha256/ {sub("k","",$2); print $2 * 1000}')
# Hashing time is summed over the threads, so this is the speed of one thread.
hashed=$(awk '{print $8 / $5}' <<<"$hash_line")
awk -v h="$hashed" -v s="$speed" 'BEGIN {printf "hashing per thread %.0f MB/s, openssl speed -evp sha256: %.0f MB/s (%.0f%%)\n", h / 1e6, s / 1e6, 100 * h / s}'
bench_set "many small files" "$small_dir"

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

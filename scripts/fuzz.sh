#!/usr/bin/env bash
# Fuzzes the NTFS reader (run lists, records, whole volumes) with libFuzzer:
#   bash scripts/fuzz.sh [SECONDS]        (default 600)
# Seeds are a fresh mkntfs volume and a few of its records; findings land in
# build-fuzz/findings and are replayed with: build-fuzz/mft_fuzz FILE
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
"$top/scripts/setup.sh"
missing=()
for p in clang-16 libclang-rt-16-dev; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "fuzz: installing ${missing[*]}"
  ${SUDO:-$( [[ $(id -u) -eq 0 ]] || echo sudo)} apt-get install -y -q "${missing[@]}"
fi
build="$top/build-fuzz"
CXX=clang++-16 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF \
  -DOMBREL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target mft_fuzz
corpus="$build/corpus"
mkdir -p "$corpus" "$build/findings"
if [[ -z "$(ls -A "$corpus")" ]]; then
  image=$(mktemp)
  truncate -s 2M "$image"
  mkntfs -F -Q -q "$image" >/dev/null 2>&1
  { printf '\x02'; cat "$image"; } >"$corpus/volume"
  # Record 0 ($MFT) and the root folder (record 5) as record-decoder seeds.
  offset=$(( $(od -An -t u8 -j 48 -N 8 "$image") * 4096 ))
  { printf '\x01'; dd if="$image" bs=1 skip=$offset count=1024 status=none; } >"$corpus/record0"
  { printf '\x01'; dd if="$image" bs=1 skip=$((offset + 5 * 1024)) count=1024 status=none; } >"$corpus/record5"
  printf '\x00\x21\x10\x00\x01\x11\x08\xe0\x00' >"$corpus/runs"
  rm -f "$image"
fi
"$build/mft_fuzz" "$corpus" -max_total_time="$seconds" -max_len=2200000 -rss_limit_mb=4096 \
  -artifact_prefix="$build/findings/" -print_final_stats=1

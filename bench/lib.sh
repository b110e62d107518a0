# Shared by the benchmark scripts: set up, build, and a few helpers.
# Sourced with $top set to the repository.

bench_build() {
  "$top/scripts/setup.sh" --bench
  "$top/scripts/build.sh" -DOMBREL_TESTS=OFF -DOMBREL_BENCH=ON
}

# The median of the numbers on standard input.
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# Wall seconds of one run of a command, its output discarded.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}

# Generates the deterministic tree of FILES files in FOLDERS folders under DIR,
# unless DIR already holds that very tree (a stamp file records it). GEN_TREE
# names the generator when it is not build/gen-tree.
ensure_tree() {
  local dir=$1 files=$2 folders=$3
  local stamp="$dir/.ombrel-bench-$files-$folders"
  [[ -e "$stamp" ]] && return 0
  rm -rf -- "$dir"
  echo "generating $files files in $folders folders under $dir ..."
  "${GEN_TREE:-$top/build/gen-tree}" "$dir" "$files" "$folders" 1
  touch -- "$stamp"
}

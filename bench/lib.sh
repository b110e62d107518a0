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

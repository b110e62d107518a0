#!/usr/bin/env bash
# The window's costs:
#   1. idle: the window under a virtual display with a finished scan of a
#      generated tree of about a million nodes, no input, CPU over 10 seconds;
#   2. frames, headless (frame-bench): the first frame after a 10,000,000-node
#      outcome arrives, atlas rebuild included, and the median frame after it.
#   bash bench/window_bench.sh [--files N] [--folders N] [--dir PATH] [--nodes N]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=900000
folders=100000
nodes=10000000
dir=/tmp/ombrel-bench-window-tree
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--folders N] [--dir PATH] [--nodes N]" >&2; exit 2 ;;
  esac
done
source "$top/bench/lib.sh"
bench_build

ensure_tree "$dir" "$files" "$folders"

work=$(mktemp -d)
xpid= ; apid=
trap '[[ -n $apid ]] && kill $apid 2>/dev/null; [[ -n $xpid ]] && kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
source "$top/scripts/xvfb.sh"
start_xvfb "$work/xvfb.log" || { echo "window_bench: Xvfb could not start" >&2; exit 1; }
export APPDATA="$work/config" LANG=C XDG_STATE_HOME="$work/state"

"$top/build/ombrel-disk" "$dir" >/dev/null 2>&1 &
apid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ombrel Disk$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
for _ in $(seq 600); do
  import -window root "$work/shot.png"
  summary_shown "$work/shot.png" "$X" "$Y" "$HEIGHT" && break
  sleep 0.5
done
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$apid/stat"; }
hz=$(getconf CLK_TCK)
a=$(ticks); sleep 10; b=$(ticks)
awk -v t=$((b - a)) -v hz="$hz" 'BEGIN {printf "idle with the scan shown: %.2f %% of one core over 10 s (%d ticks)\n", 100 * t / hz / 10, t}'
rss=$(awk '/VmRSS/ {print $2}' "/proc/$apid/status")
echo "window resident memory: $((rss / 1024)) MiB"

APPDATA="$work/config" "$top/build/frame-bench" "$nodes"

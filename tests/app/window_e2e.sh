#!/usr/bin/env bash
# Starts the real window under a virtual X display, waits until the scan of a
# small tree is summarised, and checks the screenshot and the window title.
# Exit 77 (skipped) only when the virtual display cannot start.
set -euo pipefail
bin=$1
work=$(mktemp -d)
xpid=
apid=
cleanup() {
  [[ -n $apid ]] && kill "$apid" 2>/dev/null || true
  [[ -n $xpid ]] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed, so the window cannot be shown"
  exit 77
fi
source "$(dirname "$0")/../../scripts/xvfb.sh"
if ! start_xvfb "$work/xvfb.log"; then
  echo "SKIPPED: Xvfb could not start:"; cat "$work/xvfb.log"
  exit 77
fi
export APPDATA="$work/config" LANG=C
unset LC_ALL LC_MESSAGES

mkdir -p "$work/tree/docs" "$work/tree/media"
head -c 300000 /dev/zero >"$work/tree/media/clip.mp4"
echo hello >"$work/tree/docs/note.txt"
"$bin" "$work/tree" >"$work/app.log" 2>&1 &
apid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ombrel Disk$' | head -1) || {
  echo "FAIL: no window titled 'Ombrel Disk' appeared"; cat "$work/app.log"; exit 1; }
title=$(xdotool getwindowname "$wid")
[[ $title == "Ombrel Disk" ]] || { echo "FAIL: title is '$title'"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
[[ $WIDTH == 1280 && $HEIGHT == 860 ]] || { echo "FAIL: window is ${WIDTH}x$HEIGHT, not 1280x860"; exit 1; }

# The summary is in once the status bar holds text and the placeholder's
# heading has left the middle.
for _ in $(seq 100); do
  import -window root "$work/shot.png"
  if summary_shown "$work/shot.png" "$X" "$Y" "$HEIGHT"; then
    all=$(region_colours "$work/shot.png" "$WIDTH" "$HEIGHT" "$X" "$Y")
    if (( all < 8 )); then echo "FAIL: the window is nearly blank ($all colours)"; exit 1; fi
    echo "window up, scan summarised, $all colours on screen"
    exit 0
  fi
  sleep 0.2
done
echo "FAIL: the scan summary never appeared"
cp "$work/shot.png" /tmp/ombrel-window-e2e-failure.png && echo "screenshot kept in /tmp/ombrel-window-e2e-failure.png"
cat "$work/app.log"
exit 1

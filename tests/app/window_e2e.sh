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
display=
for d in $(seq 91 150); do
  if [[ ! -e /tmp/.X$d-lock && ! -e /tmp/.X11-unix/X$d ]]; then display=$d; break; fi
done
Xvfb ":$display" -screen 0 1400x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 50); do [[ -S /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
if [[ ! -S /tmp/.X11-unix/X$display ]]; then
  echo "SKIPPED: Xvfb could not start:"; cat "$work/xvfb.log"
  exit 77
fi
export DISPLAY=":$display" APPDATA="$work/config" LANG=C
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

colours() {  # distinct colours in a region of the last screenshot: W H X Y
  convert "$work/shot.png" -crop "$1x$2+$(( X + $3 ))+$(( Y + $4 ))" +repage -format %k info:
}
# The summary is in: text in the status bar, and the placeholder's heading
# ("Scanning …") gone from the middle of the window.
for _ in $(seq 100); do
  import -window root "$work/shot.png"
  if (( $(colours 500 20 0 $(( HEIGHT - 24 ))) > 3 && $(colours 600 50 100 395) == 1 )); then
    all=$(colours "$WIDTH" "$HEIGHT" 0 0)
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

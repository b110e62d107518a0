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

# The command line, before any window: help and version exit 0, an unknown
# option 2, and without a display it says what it needs and what to use.
cli() { env -u LC_ALL -u LC_MESSAGES LANG=C APPDATA="$work/cli" "$@"; }
out=$(cli "$bin" --help) || { echo "FAIL: --help exited $?"; exit 1; }
[[ $out == "Usage: ombrel-disk "* && $out == *"--compare SNAPSHOT"* && $out == *"--version"* ]] ||
  { echo "FAIL: --help printed: $out"; exit 1; }
out=$(cli "$bin" --version) || { echo "FAIL: --version exited $?"; exit 1; }
[[ $out == "Ombrel Disk "[0-9]* ]] || { echo "FAIL: --version printed: $out"; exit 1; }
rc=0; cli "$bin" --no-such-option >/dev/null 2>"$work/err" || rc=$?
[[ $rc == 2 ]] && grep -q "Unknown option: --no-such-option" "$work/err" ||
  { echo "FAIL: an unknown option exited $rc:"; cat "$work/err"; exit 1; }
rc=0; cli env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$work" >/dev/null 2>"$work/err" || rc=$?
[[ $rc != 0 ]] && grep -q "graphical session" "$work/err" && grep -q "ombrel-scan PATH" "$work/err" ||
  { echo "FAIL: without a display it exited $rc:"; cat "$work/err"; exit 1; }
echo "command line: help, version, unknown option (2), no display ($rc)"

if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed, so the window cannot be shown"
  exit 77
fi
source "$(dirname "$0")/../../scripts/xvfb.sh"
if ! start_xvfb "$work/xvfb.log"; then
  echo "SKIPPED: Xvfb could not start:"; cat "$work/xvfb.log"
  exit 77
fi
export APPDATA="$work/config" LANG=C HOME="$work/home" XDG_DATA_HOME="$work/home/share"
unset LC_ALL LC_MESSAGES

mkdir -p "$work/tree/docs" "$work/tree/media" "$work/home/share"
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
    break
  fi
  sleep 0.2
done
if ! summary_shown "$work/shot.png" "$X" "$Y" "$HEIGHT"; then
  echo "FAIL: the scan summary never appeared"
  cp "$work/shot.png" /tmp/ombrel-window-e2e-failure.png && echo "screenshot kept in /tmp/ombrel-window-e2e-failure.png"
  cat "$work/app.log"
  exit 1
fi

# The largest item (media, the first row under the root) goes to the trash:
# select it (below the row of scan tabs), Delete, Enter on the question.
xdotool mousemove $((X + 100)) $((Y + 218)); sleep 0.3
xdotool click 1; sleep 0.3
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key Delete; sleep 0.5
import -window root "$work/dialog.png"
xdotool key Return
for _ in $(seq 50); do
  [[ -e $work/home/share/Trash/info/media.trashinfo ]] && break
  sleep 0.2
done
[[ -e $work/home/share/Trash/files/media/clip.mp4 ]] || {
  echo "FAIL: media is not in the trash"; cp "$work/dialog.png" /tmp/ombrel-window-e2e-dialog.png
  import -window root /tmp/ombrel-window-e2e-failure.png; cat "$work/app.log"; exit 1; }
grep -q "^Path=$work/tree/media\$" "$work/home/share/Trash/info/media.trashinfo" || {
  echo "FAIL: the trash information does not name it"; cat "$work/home/share/Trash/info/media.trashinfo"; exit 1; }
[[ ! -e $work/tree/media ]] || { echo "FAIL: media is still in the tree"; exit 1; }
echo "moved to the trash through the window: $(cat "$work/home/share/Trash/info/media.trashinfo" | tr '\n' ' ')"

# Sourced by the window's end-to-end test and its benchmark: a virtual display
# and a look at what the window shows.

# Starts Xvfb on a free display, logging to $1; sets xpid and exports DISPLAY.
# Returns 1 when the display does not come up.
start_xvfb() {
  local log=$1 d
  display=
  for d in $(seq 91 199); do
    if [[ ! -e /tmp/.X$d-lock && ! -e /tmp/.X11-unix/X$d ]]; then display=$d; break; fi
  done
  [[ -n $display ]] || return 1
  Xvfb ":$display" -screen 0 1400x1000x24 -nolisten tcp >"$log" 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [[ -S /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
  [[ -S /tmp/.X11-unix/X$display ]] || return 1
  export DISPLAY=":$display"
}

# Distinct colours in a region of a screenshot: FILE WIDTH HEIGHT X Y.
region_colours() {
  convert "$1" -crop "$2x$3+$4+$5" +repage -format %k info:
}

# Whether a screenshot FILE of the window at X Y, HEIGHT tall, shows a finished
# scan: text in the status bar, and the placeholder's heading ("Scanning …")
# gone from the middle.
summary_shown() {
  local shot=$1 x=$2 y=$3 height=$4
  (( $(region_colours "$shot" 500 20 "$x" $(( y + height - 24 ))) > 3 &&
     $(region_colours "$shot" 600 50 $(( x + 100 )) $(( y + 395 ))) == 1 ))
}

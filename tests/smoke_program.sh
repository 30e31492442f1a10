#!/usr/bin/env bash
# Smoke test of the built program on a real X server: started without arguments its
# main window comes up, mapped, at its design size in the middle of the screen; started
# with the hang-up keyword it ends by itself without a window and saves its position.
#
#   smoke_program.sh <path to mailvane>
#
# Runs its own Xvfb on a free display and a private HOME, and leaves nothing running.
set -u

program=${1:?usage: smoke_program.sh <path to mailvane>}
[ -x "$program" ] || { echo "FAIL: not a program: $program"; exit 1; }

tmp=$(mktemp -d /tmp/mailvane-smoke.XXXXXX)
xvfb_pid=""
prog_pid=""

stop() { # pid: SIGTERM, then SIGKILL after 5 s; reaps it
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null
    for i in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}
cleanup() {
    stop "$prog_pid"
    stop "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in "$tmp"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }
    done
    exit 1
}

# Xvfb picks a free display itself and writes its number once it accepts clients.
screen_w=1280 screen_h=1024
Xvfb -displayfd 3 -nolisten tcp -screen 0 "${screen_w}x${screen_h}x24" \
    3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    sleep 0.1
done
[ -s "$tmp/display" ] || fail "Xvfb gave no display number within 10 s"
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"

mkdir -p "$tmp/home" "$tmp/config" "$tmp/runtime"
chmod 700 "$tmp/runtime"
run_program() { # arguments for the program; sets prog_pid
    HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" \
        QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR= QT_SCREEN_SCALE_FACTORS= WAYLAND_DISPLAY= \
        "$program" "$@" >>"$tmp/program.log" 2>&1 &
    prog_pid=$!
}

# --- without arguments: the main window appears --------------------------------------
run_program
window=""
for _ in $(seq 150); do
    kill -0 "$prog_pid" 2>/dev/null || fail "the program ended before its window appeared"
    # Qt's hidden leader window has the same title but no class; the real one has both.
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Mailvane": \("[^"]+" "[^"]+"\)/ {print $1}'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
            window=$id
            break 2
        fi
    done
    sleep 0.1
done
[ -n "$window" ] || fail "no mapped window titled \"Mailvane\" within 15 s"

info=$(xwininfo -id "$window")
value() { echo "$info" | awk -F: -v key="$1" '$1 ~ key {gsub(/ /, "", $2); print $2}'; }
width=$(value "Width") height=$(value "Height")
left=$(value "Absolute upper-left X") top=$(value "Absolute upper-left Y")
# The design size 9375 x 6225 twips at 15 twips a pixel; no saved position, so centred.
[ "$width" = 625 ] && [ "$height" = 415 ] || fail "window is ${width}x${height}, expected 625x415"
centre_left=$(( (screen_w - 625) / 2 )) centre_top=$(( (screen_h - 415) / 2 ))
[ $(( left - centre_left )) -ge 0 ] && [ $(( left - centre_left )) -le 1 ] &&
    [ $(( top - centre_top )) -ge 0 ] && [ $(( top - centre_top )) -le 1 ] ||
    fail "window at +$left+$top, expected the screen centre +$centre_left+$centre_top"

stop "$prog_pid"
prog_pid=""

# --- hang-up keyword: no window, the program ends by itself --------------------------
run_program /hangup
ended=""
for _ in $(seq 150); do
    if ! kill -0 "$prog_pid" 2>/dev/null; then
        ended=yes
        break
    fi
    xwininfo -root -tree 2>/dev/null | grep -q '"Mailvane": ("' && fail "a window came up in hang-up mode"
    sleep 0.1
done
[ -n "$ended" ] || fail "the program did not end by itself in hang-up mode within 15 s"
wait "$prog_pid"
status=$?
prog_pid=""
[ "$status" = 0 ] || fail "hang-up mode ended with exit status $status"
settings="$tmp/config/Orbeck Software/Mailvane.conf"
grep -q '^_Top=' "$settings" 2>/dev/null && grep -q '^_Left=' "$settings" ||
    fail "hang-up mode did not save the window position"

echo "smoke_program: window shown; hang-up mode ended on its own"
exit 0

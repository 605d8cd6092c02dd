#!/bin/sh
# Makes main-window.png, the README's picture of the main window: the real program started as a
# newcomer starts it (a fresh home folder, an English locale) on the emulated board, acquiring
# in a loop (its loop start button clicked with xdotool), its window copied from a virtual X
# server's screen. The graph must differ from the one before the start (the traces are drawn) and
# change within 1.5 s (the emulated inputs carry a little noise, as scripts/run sets, so the
# traces move). Usage: make-main-window-picture.sh [build folder] (default: build).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
command -v xdotool >/dev/null || { echo "xdotool is needed to press the start button" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/screen"
cat > "$work/shoot.sh" <<'SCRIPT'
#!/bin/sh
"$1" &
pid=$!
# The window is up and drawn within a few seconds; its frame is found by its title.
sleep 8
geometry=$(LC_ALL=C.UTF-8 xwininfo -root -tree | grep -a -- '- Pelorin' | head -1 | sed 's/.*) *\([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\).*/\3 \4 \1 \2/')
echo "$geometry" > "$2/geometry"
cp "$2/Xvfb_screen0" "$2/idle.xwd"
# The sidebar's loop start button, the first of the Acquire group, in window coordinates.
window=$(xdotool search --name -- '- Pelorin' | head -1)
xdotool mousemove --window "$window" 716 73 click 1
xdotool mousemove 1275 795
sleep 4
cp "$2/Xvfb_screen0" "$2/screen.xwd"
for later in 1 2 3; do
    sleep 0.5
    cp "$2/Xvfb_screen0" "$2/later-$later.xwd"
done
kill -TERM $pid
wait $pid || true
SCRIPT
chmod +x "$work/shoot.sh"
HOME="$work/home" QVXAPI_EMULATED_NOISE_MV=6 LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24 -fbdir $work/screen" "$work/shoot.sh" "$build/bin/pelorin" "$work/screen"
set -- $(cat "$work/screen/geometry")
# The time-domain graph's plot area, inside the window.
graph="$(($1 + 50)) $(($2 + 64)) 595 470"
if ! drawn=$(/usr/bin/python3 "$here/xwd_region_differs.py" "$work/screen/idle.xwd" "$work/screen/screen.xwd" $graph); then
    echo "the graph is the same as before the start: the window is not acquiring" >&2
    exit 1
fi
echo "graph pixels drawn since the start: $drawn"
# A triggered record shows the same signal each time, and its noise is one of the emulated
# board's few noise patterns: one later picture in eight is the same as the first. Any of three
# later pictures differing shows that the traces move.
moved=0
for later in 1 2 3; do
    if changed=$(/usr/bin/python3 "$here/xwd_region_differs.py" "$work/screen/screen.xwd" \
        "$work/screen/later-$later.xwd" $graph); then
        moved=$changed
        break
    fi
done
if [ "$moved" = 0 ]; then
    echo "the graph stands still: the traces do not move" >&2
    exit 1
fi
echo "graph pixels changed within 1.5 s: $moved"
/usr/bin/python3 "$here/xwd_to_png.py" "$work/screen/screen.xwd" "$here/main-window.png" "$@"

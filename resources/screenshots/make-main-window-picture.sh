#!/bin/sh
# Makes main-window.png, the README's picture of the main window: the real program started as a
# newcomer starts it (a fresh home folder, an English locale) on the emulated board, its window
# copied from a virtual X server's screen. Usage: make-main-window-picture.sh [build folder]
# (default: build).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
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
cp "$2/Xvfb_screen0" "$2/screen.xwd"
echo "$geometry" > "$2/geometry"
kill -TERM $pid
wait $pid || true
SCRIPT
chmod +x "$work/shoot.sh"
HOME="$work/home" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24 -fbdir $work/screen" "$work/shoot.sh" "$build/bin/pelorin" "$work/screen"
/usr/bin/python3 "$here/xwd_to_png.py" "$work/screen/screen.xwd" "$here/main-window.png" $(cat "$work/screen/geometry")

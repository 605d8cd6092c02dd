#!/bin/sh
# Makes display-window.png, the README's picture of the display windows: a time-domain window
# with two traces beside an image window, drawn by the CPU back end and copied by a virtual X
# server. Usage: make-display-window-picture.sh [build folder] (default: build).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb \
    PELORIN_WINDOW_PICTURE="$here/display-window.png" \
    "$build/bin/display_tests" --gtest_filter='WindowPicture.*'

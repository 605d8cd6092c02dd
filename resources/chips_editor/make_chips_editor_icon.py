"""Draws chips-editor.png, the chips editor window's icon: a chip seen from above, a dark package
with a notch and a pin-one dot, eight pins on each side, and a bright register grid on its top,
32 x 32 on transparent. Run from this folder with /usr/bin/python3; it writes the file."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res"))
from png_writer import write_png  # noqa: E402

SIZE = 32
BODY = (40, 46, 60, 255)
EDGE = (20, 24, 32, 255)
PIN = (196, 200, 210, 255)
GRID = (90, 200, 230, 255)
DOT = (235, 235, 235, 255)
CLEAR = (0, 0, 0, 0)

LOW, HIGH = 5, 26  # the package, inclusive
PINS = [7 + 2 * i + (i // 4) * 1 for i in range(8)]  # pin positions along each side


def pixel(x, y):
    inside = LOW <= x <= HIGH and LOW <= y <= HIGH
    if inside:
        if (x - 15.5) ** 2 + (y - LOW) ** 2 <= 4:  # the notch at the top
            return CLEAR
        if x in (LOW, HIGH) or y in (LOW, HIGH):
            return EDGE
        if (x - 9) ** 2 + (y - 9) ** 2 <= 2:
            return DOT
        if 12 <= x <= 23 and 12 <= y <= 23 and ((x - 12) % 4 == 0 or (y - 12) % 4 == 0):
            return GRID
        return BODY
    on_pin = lambda a: a in PINS  # noqa: E731
    if (1 <= x < LOW or HIGH < x <= 30) and on_pin(y):
        return PIN
    if (1 <= y < LOW or HIGH < y <= 30) and on_pin(x):
        return PIN
    return CLEAR


if __name__ == "__main__":
    write_png("chips-editor.png", [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)])

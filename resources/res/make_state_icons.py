"""Draws the images of the heads-up display's acquisition-state button, 16 x 16 in cyan on
transparent: Hourglass_cyan.png (waiting for buffers), play_cyan.png (buffers arrive) and
stop_cyan.png (no acquisition). Run from this folder with /usr/bin/python3; it writes the three
files."""

from png_writer import write_png

SIZE = 16
CYAN = (0, 220, 230, 255)
CLEAR = (0, 0, 0, 0)


def image(inside):
    return [[CYAN if inside(x + 0.5, y + 0.5) else CLEAR for x in range(SIZE)] for y in range(SIZE)]


def hourglass(x, y):
    if y < 2 or y > 14:
        return False
    if y < 3 or y > 13:
        return 2 <= x <= 14  # the two plates
    half = abs(y - 8) * 0.85 + 0.6  # two glass triangles meeting at the middle
    return abs(x - 8) <= half


def play(x, y):
    # a triangle pointing right
    return 3 <= x <= 14 and abs(y - 8) <= (14 - x) * 0.55


def stop(x, y):
    return 3 <= x <= 13 and 3 <= y <= 13


if __name__ == "__main__":
    write_png("Hourglass_cyan.png", image(hourglass))
    write_png("play_cyan.png", image(play))
    write_png("stop_cyan.png", image(stop))

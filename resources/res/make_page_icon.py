"""Draws page.png, the image of the heads-up display's board API log button: a sheet of paper
with a folded corner and lines of text, 24 x 18, in colour on transparent (the button shows a
white silhouette of it while the call trace is off). Run from this folder with /usr/bin/python3;
it writes the file."""

from png_writer import write_png

WIDTH, HEIGHT = 24, 18
PAPER = (250, 246, 225, 255)
EDGE = (120, 110, 80, 255)
FOLD = (215, 200, 150, 255)
TEXT = (40, 90, 200, 255)
CLEAR = (0, 0, 0, 0)

LEFT, RIGHT, TOP, BOTTOM = 6, 17, 1, 16  # the sheet, inclusive
CORNER = 4  # the folded corner's size


def pixel(x, y):
    if not (LEFT <= x <= RIGHT and TOP <= y <= BOTTOM):
        return CLEAR
    cut = (x - (RIGHT - CORNER)) + (TOP + CORNER - y)  # > CORNER: beyond the fold
    if cut > CORNER:
        return CLEAR
    if cut == CORNER or x in (LEFT, RIGHT) or y in (TOP, BOTTOM):
        return EDGE
    if x > RIGHT - CORNER and y < TOP + CORNER:
        return FOLD
    if y in (5, 8, 11, 14) and LEFT + 2 <= x <= RIGHT - 2 - (2 if y == 14 else 0):
        return TEXT
    return PAPER


if __name__ == "__main__":
    write_png("page.png", [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)])

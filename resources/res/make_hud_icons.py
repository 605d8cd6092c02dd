"""Draws the small images of the heads-up display's record-index section: the spin box arrows
(7 x 5, white) and the timestamp button's stamp (16 x 16, white on transparent). Run from this
folder with /usr/bin/python3; it writes up_arrow.png, down_arrow.png and Stamp-04.png."""

from png_writer import write_png


def png(name, rows):
    """rows: strings of '#' (white, opaque) and '.' (transparent), all of one length."""
    write_png(name, [[(255, 255, 255, 255) if c == "#" else (0, 0, 0, 0) for c in r] for r in rows])


UP = ["...#...",
      "..###..",
      ".#####.",
      "#######",
      "......."]

STAMP = ["................",
         "......####......",
         ".....######.....",
         ".....######.....",
         "......####......",
         ".......##.......",
         ".......##.......",
         ".......##.......",
         "..############..",
         ".##############.",
         ".##############.",
         "..############..",
         "................",
         ".##############.",
         ".##############.",
         "................"]

png("up_arrow.png", UP)
png("down_arrow.png", list(reversed(UP)))
png("Stamp-04.png", STAMP)

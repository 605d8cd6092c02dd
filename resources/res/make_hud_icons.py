"""Draws the small images of the heads-up display's record-index section: the spin box arrows
(7 x 5, white) and the timestamp button's stamp (16 x 16, white on transparent). Run from this
folder with /usr/bin/python3; it writes up_arrow.png, down_arrow.png and Stamp-04.png."""

import struct
import zlib


def png(name, rows):
    """rows: strings of '#' (white, opaque) and '.' (transparent), all of one length."""
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\x00" + b"".join(b"\xff\xff\xff\xff" if c == "#" else b"\x00\x00\x00\x00" for c in r)
                   for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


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

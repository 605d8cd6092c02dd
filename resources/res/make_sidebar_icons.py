"""Draws the sidebar's button images, 16 x 16 on transparent: the start (green triangle), loop
start (green triangle under a return arrow) and stop (red square) buttons, and the three zoom
buttons' waves: sine.png (one period, full height: zoom in), sinesmall.png (one period, a third
of the height: vertical zoom out) and sinefast.png (three periods: horizontal zoom out). Run from
this folder with /usr/bin/python3; it writes the six files."""

import math

from png_writer import write_png

SIZE = 16
GREEN = (40, 170, 60)
RED = (210, 40, 40)
WAVE = (40, 90, 200)


def png(name, pixels):
    write_png(name, pixels)


def blank():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def put(pixels, x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        pixels[y][x] = colour + (255,)


def triangle(pixels, top, bottom):
    """A right-pointing triangle between rows top and bottom."""
    height = bottom - top
    for y in range(top, bottom + 1):
        reach = height / 2 - abs(y - (top + bottom) / 2)
        for x in range(4, 4 + int(round(reach * 1.6)) + 1):
            put(pixels, x, y, GREEN)


def wave(periods, amplitude):
    pixels = blank()
    previous = None
    for x in range(1, SIZE - 1):
        y = int(round(7.5 - amplitude * math.sin(2 * math.pi * periods * (x - 1) / (SIZE - 3))))
        if previous is not None:
            for yy in range(min(previous, y), max(previous, y) + 1):
                put(pixels, x, yy, WAVE)
        put(pixels, x, y, WAVE)
        previous = y
    return pixels


start = blank()
triangle(start, 2, 13)
png("start.png", start)

loop = blank()
triangle(loop, 6, 14)
for x in range(3, 13):
    put(loop, x, 1, GREEN)
for y in range(1, 5):
    put(loop, 12, y, GREEN)
for dx in (-1, 0, 1):
    put(loop, 3 + abs(dx), 1 + dx, GREEN)
png("start_loop.png", loop)

stop = blank()
for y in range(3, 13):
    for x in range(3, 13):
        put(stop, x, y, RED)
png("stop.png", stop)

png("sine.png", wave(1, 6))
png("sinesmall.png", wave(1, 2))
png("sinefast.png", wave(3, 6))

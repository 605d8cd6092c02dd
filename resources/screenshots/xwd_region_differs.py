#!/usr/bin/python3
"""Tells whether a region of two XWD screens of a virtual X server differs (the traces of an
acquiring window move). Usage: xwd_region_differs.py FIRST.xwd SECOND.xwd x y width height
Prints the number of pixels that differ; exits 0 when there are some, 1 when the region is the
same in both."""
import sys

from xwd_to_png import read_xwd


def region(path, x, y, w, h):
    width, height, stride, _, pixels = read_xwd(path)
    w, h = min(w, width - x), min(h, height - y)
    return [pixels[line * stride + x * 4:line * stride + (x + w) * 4] for line in range(y, y + h)]


def main():
    first, second = sys.argv[1], sys.argv[2]
    x, y, w, h = (int(v) for v in sys.argv[3:7])
    a, b = region(first, x, y, w, h), region(second, x, y, w, h)
    differing = sum(1 for ra, rb in zip(a, b) for i in range(0, len(ra), 4) if ra[i:i + 3] != rb[i:i + 3])
    print(differing)
    sys.exit(0 if differing > 0 else 1)


if __name__ == '__main__':
    main()

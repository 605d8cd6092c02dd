#!/usr/bin/python3
"""Copies a region of a virtual X server's screen (the XWD file Xvfb keeps with -fbdir) into a
PNG file. Usage: xwd_to_png.py SCREEN.xwd OUT.png [x y width height]"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, 'rb').read()
    header = struct.unpack('>25I', data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    byte_order = header[7]
    if bits_per_pixel != 32:
        raise SystemExit(f'{path}: {bits_per_pixel} bits per pixel, only 32 are read')
    pixels = data[header_size + ncolors * 12:]
    return width, height, bytes_per_line, byte_order, pixels


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    raw = b''.join(b'\x00' + row for row in rows)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n')
        out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        out.write(chunk(b'IEND', b''))


def main():
    source, target = sys.argv[1], sys.argv[2]
    width, height, stride, byte_order, pixels = read_xwd(source)
    x, y, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) >= 7 else (0, 0, width, height)
    w, h = min(w, width - x), min(h, height - y)
    rows = []
    for line in range(y, y + h):
        start = line * stride + x * 4
        row = pixels[start:start + w * 4]
        rgb = bytearray(w * 3)
        if byte_order == 0:  # least significant byte first: B G R X
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        else:  # X R G B
            rgb[0::3], rgb[1::3], rgb[2::3] = row[1::4], row[2::4], row[3::4]
        rows.append(bytes(rgb))
    write_png(target, w, h, rows)


if __name__ == '__main__':
    main()

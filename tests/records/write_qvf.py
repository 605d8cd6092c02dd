#!/usr/bin/python3
"""Writes a synthetic QVF data file for the record tests.

usage: write_qvf.py OUT key=value ...

The 192-byte header, one 40-byte record per channel, then the sample data from the data offset.
Keys (defaults in brackets): channels [2], spans (comma list) [0.8], disabled (comma list of
channel indices from 0) [], probes (comma list) [1], samples [64], records [2], buffers [2],
rate [1e9], pre [0], flags_a [4], flags_b [1], packing [0], data_offset [192 + 40 channels],
surplus (extra buffers written) [0], pad (0: no zeros up to a data offset past the records) [1],
length (cut or extend the file to this length).

The data are 16-bit samples written record by record, each enabled channel's record in turn
(record interleaving without headers: flags A = 4 with flags B = 1): sample s of record r of the
k-th enabled channel in buffer b is (b * 1000 + r * 100 + k * 10 + 3 * s) mod 65536.
"""
import struct
import sys


def numbers(text, kind, n):
    values = [kind(v) for v in text.split(',')] if text else []
    return (values + [values[-1] if values else kind(1)] * n)[:n]


def main():
    out = sys.argv[1]
    opts = dict(a.split('=', 1) for a in sys.argv[2:])
    channels = int(opts.get('channels', 2))
    count = max(0, min(channels, 16))  # channel records actually written
    spans = numbers(opts.get('spans', '0.8'), float, count)
    probes = numbers(opts.get('probes', '1'), float, count)
    disabled = {int(v) for v in opts.get('disabled', '').split(',') if v}
    samples = int(opts.get('samples', 64))
    records = int(opts.get('records', 2))
    buffers = int(opts.get('buffers', 2))
    rate = float(opts.get('rate', 1e9))
    pre = int(opts.get('pre', 0))
    flags_a = int(opts.get('flags_a', 4))
    flags_b = int(opts.get('flags_b', 1))
    packing = int(opts.get('packing', 0))
    offset = int(opts.get('data_offset', 192 + 40 * count))
    surplus = int(opts.get('surplus', 0))

    header = bytearray(192)
    struct.pack_into('<i', header, 12, packing)
    struct.pack_into('<i', header, 16, samples)
    struct.pack_into('<d', header, 24, rate)
    struct.pack_into('<i', header, 44, pre)
    struct.pack_into('<i', header, 48, records)
    struct.pack_into('<i', header, 52, buffers)
    struct.pack_into('<i', header, 56, channels)
    struct.pack_into('<I', header, 124, flags_a)
    struct.pack_into('<i', header, 128, offset)
    struct.pack_into('<I', header, 132, flags_b)
    body = bytearray(header)
    for i in range(count):
        record = bytearray(40)
        record[0] = 1 if i in disabled else 0
        struct.pack_into('<d', record, 8, spans[i])
        struct.pack_into('<d', record, 16, probes[i])
        body += record
    if offset > len(body) and opts.get('pad', '1') == '1':
        body += bytes(offset - len(body))
    enabled = [i for i in range(count) if i not in disabled]
    data = bytearray()
    for b in range(max(0, buffers) + surplus):
        for r in range(max(0, records)):
            for k in range(len(enabled)):
                data += struct.pack(f'<{max(0, samples)}H',
                                    *[(b * 1000 + r * 100 + k * 10 + 3 * s) % 65536 for s in range(max(0, samples))])
    body += data  # after the channel records even when the offset points elsewhere
    if 'length' in opts:
        n = int(opts['length'])
        body = body[:n] + bytes(max(0, n - len(body)))
    with open(out, 'wb') as f:
        f.write(body)


if __name__ == '__main__':
    main()

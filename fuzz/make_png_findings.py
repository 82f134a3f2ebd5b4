#!/usr/bin/env python3
"""Writes the PNG findings into fuzz/regressions/png/: each a file that once
crashed, exhausted or misled the PNG reader. The main build's picture tests
read them as --picture does; scripts/test-extra replays them in the fuzzer."""
import os
import struct
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'


def chunk(kind, data, length=None):
    n = len(data) if length is None else length
    return struct.pack('>I', n) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def ihdr(width, height, depth=8, colour=0):
    return chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0))


def grey_rows(width, height):
    return b''.join(b'\0' + bytes((x * 7 + y * 13) & 0xFF for x in range(width)) for y in range(height))


def findings():
    rows = zlib.compress(grey_rows(8, 4))
    out = {}
    # A 300 KB text chunk, then an ancillary chunk that claims 0x7fffffff
    # bytes: a reader that adds the length to its position wraps on 32 bits.
    text = b'Comment\0' + b'x' * (300 * 1024)
    out['huge-chunk-after-text.png'] = (SIGNATURE + ihdr(8, 4) + chunk(b'tEXt', text) +
                                        struct.pack('>I', 0x7FFFFFFF) + b'zzZz' + b'\0' * 64)
    # A 1 x 1 grey picture whose image data inflate to 256 MiB of zeros.
    z = zlib.compressobj(9)
    bomb = z.compress(b'\0\0')
    block = b'\0' * (1 << 20)
    for _ in range(256):
        bomb += z.compress(block)
    bomb += z.flush()
    out['inflates-to-256-mib.png'] = SIGNATURE + ihdr(1, 1) + chunk(b'IDAT', bomb) + chunk(b'IEND', b'')
    # An image data chunk of no bytes before the one that holds them.
    out['empty-image-data-chunk.png'] = (SIGNATURE + ihdr(8, 4) + chunk(b'IDAT', b'') + chunk(b'IDAT', rows) +
                                         chunk(b'IEND', b''))
    # Cut inside the type of a chunk: of the one after the image data, and
    # of the image data's own.
    whole = SIGNATURE + ihdr(8, 4) + chunk(b'IDAT', rows) + chunk(b'IEND', b'')
    out['cut-in-the-last-chunk-type.png'] = whole[:len(whole) - 12 + 6]
    out['cut-in-the-image-data-chunk-type.png'] = SIGNATURE + ihdr(8, 4) + chunk(b'IDAT', rows)[:6]
    # Cut at the end of a chunk, before the image data.
    out['cut-after-the-header.png'] = SIGNATURE + ihdr(8, 4)
    return out


def main():
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions', 'png')
    os.makedirs(target, exist_ok=True)
    for name, data in findings().items():
        with open(os.path.join(target, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

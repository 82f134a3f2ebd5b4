#!/usr/bin/python3
"""Writes the seeds of the bridge's message fuzzer into fuzz/corpus/bridge:
short streams of well-formed requests, laid out as bridge/protocol/requests.h
lays them out (the fuzzer checks that each decodes and encodes back)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def msg(op, payload, serial=1):
    return struct.pack('<IHHII', 0x52424750, 1, op, len(payload), serial) + payload


def text(t):
    t = t.encode()
    return struct.pack('<I', len(t)) + t


def call(board, export, a=0, b=0, c=0, rect=None, table=b''):
    p = struct.pack('<IIiiiB', board, export, a, b, c, 0 if rect is None else 1)
    if rect is not None:
        p += struct.pack('<iiii', *rect)
    return msg(5, p + struct.pack('<I', len(table)) + table)


SEEDS = {
    'hello': msg(1, struct.pack('<I', 1)),
    'open-list': msg(2, b'') + msg(3, text('sim:1030')),
    'calls': call(1, 2, 7, 0) + call(1, 4, 1, rect=(0, 0, 640, 480)),
    'lut': call(1, 12, 0, 4, table=bytes(range(12))),
    'info': msg(6, struct.pack('<I', 1)) + msg(7, struct.pack('<II', 1, 640) + struct.pack('<I', 4) + b'\x01\0\0\0'),
    'stream': msg(8, struct.pack('<II', 1, 4) + struct.pack('<iiiii', 0, 0, 4, 1, 1) + struct.pack('<iiii', 0, 0, 0, 0) * 2)
    + msg(9, struct.pack('<I', 1)),
    'sim': msg(14, struct.pack('<Ii', 1, 1) + struct.pack('<QQ', 0, 2**64 - 1))
    + msg(17, struct.pack('<Iii', 1, 0, 0) + text('pic.png'))
    + msg(20, struct.pack('<IIi', 1, 0, 0)),
}

if __name__ == '__main__':
    out = os.path.join(HERE, 'corpus', 'bridge')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)

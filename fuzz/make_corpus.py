#!/usr/bin/env python3
"""Writes the seed corpus of the export fuzzer into fuzz/corpus/exports/.

Each seed is one scenario a host runs: a board set up in the input layout
that export_fuzzer.cpp reads (setup first, then one record per call), so
that the fuzzer starts from whole acquisitions, table loads, signal waits,
dead boards and reopened records instead of from noise. Run it again after
a change of the input layout.
"""
import os
import struct
import sys

INTERESTING = [
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17,
    30, 31, 0xFF, 0x1FF, 0x2FF, 0x3FF, 0x4FF, 0x200,
    0x201, 0x300, 0xFFFF, 0x8000, 0x7FFF, 0x10000, 0x10001, 0x10003,
    0x10005, 0x100D9, 0x102BC, 0x20001, 0x2087A, -1, -2, -3,
    -5, -2**31, 2**31 - 1, 945, 955, 956, 1023, 1024,
    625, 525, 600, 400, 700, 1000, 1020, 2000,
    768, 576, 0x000C0093, 0x0023009C, 0x00100020, 0x02400300, 0x7FFFFFFF, -0x7FFFFFFF,
]

# The board type in the input: a 16-bit code, or one of these for the codes
# a 16-bit word cannot hold (export_fuzzer.cpp, boardType).
TYPE_WORD, TYPE_MIN, TYPE_MAX, TYPE_MINUS_ONE = 0xFFFF, 0xFFFE, 0xFFFD, 0xFFFC

ACCESS = [5, 10, 10, 20, 20, 50, 100, 250, 1000, 4000, 1, 2]
FRAME_TIMES = [0, 1, 2, 3, 5, 10, 20, 33, 40, 41, 100, 200]
CAPTURE_CODES = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 999, 1000, 1001, 0x10003, 0x103E8]
LUT_COUNTS = [0, 1, 2, 3, 16, 255, 256, 257, 1024, 1025, -1, -3, -256, -1024, -1025, 2048, -2048, 0x10002, 0xFFFF, 32767]
RECT_EDGES = [0, 8, 16, 640, 480, 656, 488, 768, 576, 900, 700, 641, 481, -16, 1200, 2047]
TIMEOUTS = [0, 1, 2, 5, 10, 20, 40, 41, 100, 250]

# flags of the setup
HOST_BLOCK, SECOND_REGION, NO_BLOCK_LIST, NULL_MUTEX, GLITCH, NEAR_WRAP, BUSY_FOLLOWS = 2, 4, 8, 0x10, 0x20, 0x40, 0x80
# interrupt service endings
NEVER, AT_ARMING, AFTER_DELAY, COUNT_FRAMES = 0, 1, 2, 3


class Enc:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v):
        self.b += bytes([v & 0xFF])

    def u16(self, v):
        self.b += struct.pack('<H', v & 0xFFFF)

    def u32(self, v):
        self.b += struct.pack('<I', v & 0xFFFFFFFF)

    def pick(self, table, v):
        self.u8(table.index(v))

    def no(self):  # a oneIn(n) that says no
        self.u8(1)

    def yes(self):
        self.u8(0)

    def value(self, v):
        if v in INTERESTING:
            self.u8(INTERESTING.index(v))
        elif -32 <= v <= 95:
            self.u8(v + 96)
        else:
            self.u8(0xF0)
            self.u32(v)


def board_type(e, btype):
    if 0 <= btype < TYPE_MINUS_ONE:
        e.u16(btype)
    elif btype in (-2**31, 2**31 - 1, -1):
        e.u16({-2**31: TYPE_MIN, 2**31 - 1: TYPE_MAX, -1: TYPE_MINUS_ONE}[btype])
    else:
        e.u16(TYPE_WORD)
        e.u32(btype)


def board(e, btype=1030, flags=0, loc=0x0123, frame_ms=40, acq=1, ring=0, dirty=1, access=20,
          status=0, dead=None, service=COUNT_FRAMES, notify=True, fail_alloc=0, signature_ok=True,
          first=4, second=6, frames=None, slots=(), near_wrap=(0, 0), block_size=0x200000):
    board_type(e, btype)
    if near_wrap != (0, 0):
        flags |= NEAR_WRAP
    e.u8(flags)
    e.u8(0 if signature_ok else 0x5A)
    e.u16(loc)
    e.u32(0xE0000000)
    e.u8(11)            # irq
    e.u16(0x15)         # slot code
    e.u8(0)             # option bits
    e.u8(0)             # extSync
    e.u8(1)             # noWaitFlag 0
    e.u8(FRAME_TIMES.index(frame_ms))
    e.u8(0)             # halfFrameTime
    e.u8({1: 0, 255: 3, 0: 4, 2: 5}[acq])
    e.u8({0: 0, 64: 2, 1: 3}[ring])
    e.u8(1 if dirty else 0)
    e.u8(0)             # windowFlags
    e.u8(0)             # activeTarget 1
    e.no(); e.u8(2)     # ringStart 2
    e.no()              # boardFlags 0
    for _ in range(2):  # screen, then buffer: default base, pitch 2048, 576 lines
        e.no(); e.no(); e.u8(4); e.no(); e.u8(0)
    e.no()              # regions: narrow
    e.u8(first & 0xFF)
    e.u8(second & 0xFF)
    if flags & SECOND_REGION:
        e.u32(0x30000000)
    e.no(); e.u8(block_size >> 14)
    if frames is None:
        e.u8(0)         # frames -4 .. 64
    else:
        e.u8(0xF0); e.u16(frames[0]); e.u16(frames[1] - frames[0])
    if not flags & NO_BLOCK_LIST:
        e.u32(0x40000000)
    e.u8(len(slots))
    for n, v, capture in slots:
        e.u8((0x80 | n) if capture else n)
        e.value(v)
    e.u8(ACCESS.index(access))
    if flags & NEAR_WRAP:
        e.u16(near_wrap[0]); e.u16(near_wrap[1])
    else:
        e.u32(0); e.u32(0)
    e.u32(0x1234567)    # seed
    e.u8(fail_alloc if fail_alloc else 0xFF)
    # status register: timing with the field bit in blanking, or stuck
    sel = status
    if dead is not None:
        sel |= 0x80
    e.u8(sel)
    if sel & 0x10:
        e.u32(0)
    if sel & 0x20:
        e.u32(0)
    if sel & 0x40:
        e.u32(0xFFFFFFFF)
    if dead is not None:
        e.u16(dead[0])
        e.no(); e.u8([0, 0xFFFFFFFF, 0x200, 0x20].index(dead[1]))
    e.u8(0)             # field time from the frame time
    e.u8(11)            # blanking: a twelfth of the field
    e.no()              # register 0x44 reads 0
    e.u32(0x02800000)   # PCI command word
    # interrupt service
    e.u8(service | (0 if notify else 0x0C))
    e.u8(0)             # one count per field
    if flags & GLITCH:
        e.u8(3)
    if flags & HOST_BLOCK:
        e.u8(0x5C)
        e.value(1)
        e.value(1)


def set_video(e, code, value):
    e.u8(0); e.u8(code); e.value(value)


def set_capture(e, code, value):
    e.u8(1); e.no(); e.pick(CAPTURE_CODES, code); e.value(value)


def set_rect(e, target, rect=None):
    e.u8(2); e.no(); e.pick([0, 1, -1, 2, -2, -3, 7], target)
    if rect is None:
        e.yes()
        rect = (0, 0, 0, 0)
    else:
        e.no()
    for v in rect:
        if v in RECT_EDGES:
            e.no(); e.pick(RECT_EDGES, v)
        else:
            e.yes(); e.value(v)


# Frame numbers are passed as their place in the default range -4 .. 64.
def capture_to(e, target, frame=0):
    e.u8(3); e.no(); e.pick([1, 1, -1, -2, -3, 0, 2], target); e.u16(frame + 4)


def status(e):
    e.u8(4)


def stop(e):
    e.u8(5)


def capture_from(e, code, frame=0):
    e.u8(6); e.no(); e.pick([1, -2, 0, -1, 2], code); e.u16(frame + 4)


def transfer(e, mode, target, frame=0):
    e.u8(7); e.no(); e.pick([0, 2, 1, 0x10001, 0x10000], mode); e.no(); e.pick([1, -1, 0, 2], target)
    e.u16(frame + 4); e.no()


def signal(e, code):
    e.u8(8); e.no(); e.pick([1, 2, 3, 7, 8, 0, 4, 9, 0x10001, 0x10003], code)


def wait_event(e, code, target=0, timeout=41):
    e.u8(9); e.pick([1, 2, 3, 4, 5, 5, 6, 0], code); e.pick([0, 1, 2, 0xFFFF], target)
    e.no(); e.pick(TIMEOUTS, timeout)


def fill_lut(e, count, start=0, kind=2):
    e.u8(10); e.u8(kind); e.no(); e.u8(start); e.no(); e.pick(LUT_COUNTS, count); e.u8(0x11)


def host_write(e, field, *args):
    e.u8(11); e.u8(field)
    for kind, v in args:
        getattr(e, kind)(v)


def ring_on(e):
    """The open resets ringMode: the host sets it afterwards."""
    host_write(e, 1, ('u8', 1))


def reopen(e):
    e.u8(12)


def switch_context(e, close=None):
    """Makes the other slot active; opens it when it is empty, or closes it
    (close=True) or keeps it (close=False) when it is open."""
    e.u8(13)
    if close is not None:
        e.u8(0 if close else 1)


def idle(e, index):
    e.u8(14); e.no(); e.u8(index)


def poll(e, polls=20, step_index=2):
    e.u8(15); e.u8(polls - 1); e.u8(step_index)


def exit_null(e):
    e.u8(16)


def seeds():
    out = {}

    e = Enc()  # family B single capture, polled to its end
    board(e, 1030)
    set_rect(e, 1, (16, 8, 656, 488)); set_rect(e, 1)
    capture_to(e, 1); poll(e); capture_to(e, -1); poll(e); stop(e)
    out['capture-1030'] = e

    e = Enc()  # family A single capture, upside down, both targets
    board(e, 1010, slots=[(7, 2, True)])
    set_capture(e, 10, 1); capture_to(e, 1); poll(e); capture_to(e, -1); poll(e)
    set_capture(e, 7, 2); capture_to(e, 1); status(e); stop(e)
    out['capture-1010'] = e

    e = Enc()  # two-field ring on a host-supplied block, busy bit while running
    board(e, 1022, flags=HOST_BLOCK | BUSY_FOLLOWS | SECOND_REGION, frame_ms=20)
    ring_on(e); capture_to(e, 1, 2); poll(e, 32, 1); capture_to(e, 1, 12); poll(e, 32, 3); stop(e)
    out['ring-1022'] = e

    e = Enc()  # one-field ring through the block list
    board(e, 1070, frame_ms=10, access=5, first=2, second=2)
    ring_on(e); set_capture(e, 10, 0); capture_to(e, 1, 8); poll(e, 32, 2); stop(e)
    out['ring-1070'] = e

    e = Enc()  # look-up table: load, read back, partial, oversized
    board(e, 1040)
    fill_lut(e, 256); fill_lut(e, -256); fill_lut(e, 3, 250); fill_lut(e, -1025); fill_lut(e, 1025)
    fill_lut(e, 0, kind=0); fill_lut(e, 2, kind=1); set_video(e, 0, -1)
    out['lut-1040'] = e

    e = Enc()  # signal queries and waits on family A
    board(e, 1013)
    for c in (1, 2, 3, 7, 8, 0):
        signal(e, c)
    for c in (1, 2, 3, 4, 6):
        wait_event(e, c)
    wait_event(e, 5, 0, 20); wait_event(e, 5, 1, 20)
    out['signal-1013'] = e

    e = Enc()  # dead board, status stuck at 0, service that never ends
    board(e, 1060, dead=(0, 0), service=NEVER, frame_ms=40)
    transfer(e, 0, 1); transfer(e, 2, -1); transfer(e, 1, 1); transfer(e, 0, 0)
    capture_from(e, 1); status(e); stop(e); signal(e, 3); fill_lut(e, 16)
    out['dead-zero-1060'] = e

    e = Enc()  # dead board, status stuck at all ones
    board(e, 1012, dead=(0, 0xFFFFFFFF), service=NEVER)
    set_video(e, 2, 200); set_video(e, 3, 0x20080)
    capture_to(e, -2); status(e); capture_to(e, 1); stop(e); signal(e, 1); signal(e, 3)
    wait_event(e, 1); wait_event(e, 2)
    out['dead-ones-1012'] = e

    e = Enc()  # three-channel board: inputs, levels by channel, every capture code
    board(e, 3020, acq=255)
    for v in (0xFF, 0x2FF, 0x200, 0x201):
        set_video(e, 1, v)
    set_video(e, 2, 0x10080); set_video(e, 2, 0x50080); set_video(e, 3, 0x40010)
    for c in CAPTURE_CODES:
        set_capture(e, c, 1)
    capture_to(e, -3); status(e); stop(e)
    out['params-3020'] = e

    e = Enc()  # timing and window on a type that only the bus operations name
    board(e, 1224, frame_ms=20)
    for code, v in ((7, 1), (7, 2), (9, 0x00180073), (13, 2), (14, 0x100D9), (15, 625), (8, 1), (6, 14), (12, 0x02400300)):
        set_video(e, code, v)
    set_capture(e, 11, 800); set_capture(e, 12, 525); set_capture(e, 10, 0x10001)
    set_rect(e, 0, (8, 8, 900, 700)); set_rect(e, -1, (0, 0, 640, 480)); set_rect(e, -1); set_rect(e, 2, (0, 0, 1, 1))
    capture_to(e, -1); poll(e)
    out['timing-1224'] = e

    e = Enc()  # output from memory in a two-field scan
    board(e, 1030, frame_ms=20)
    set_capture(e, 10, 1); capture_from(e, 1); poll(e); capture_from(e, -2); status(e); stop(e)
    host_write(e, 0, ('u8', 1)); capture_from(e, 1); transfer(e, 0, 1)
    out['output-1030'] = e

    e = Enc()  # the record reopened and shared by a second context
    board(e, 1021)
    capture_to(e, 1); switch_context(e); capture_to(e, 1); status(e); switch_context(e, False)
    poll(e); switch_context(e, True); reopen(e); capture_to(e, 1); poll(e); exit_null(e)
    out['reopen-1021'] = e

    e = Enc()  # a board without PCI location
    board(e, 1011, loc=0)
    signal(e, 1); wait_event(e, 3); capture_to(e, 1); stop(e)
    out['no-location-1011'] = e

    e = Enc()  # the context allocation fails, then succeeds on reopen
    board(e, 1014, fail_alloc=1)
    capture_to(e, 1); reopen(e); capture_to(e, 1); poll(e)
    out['alloc-fails-1014'] = e

    e = Enc()  # a record that is not a board's
    board(e, 1030, signature_ok=False)
    reopen(e)
    out['bad-signature'] = e

    e = Enc()  # unnamed codes, tick near wrap, glitching interrupt service
    board(e, 9999, flags=GLITCH | HOST_BLOCK, near_wrap=(30, 70))
    ring_on(e); capture_to(e, 1); poll(e, 32, 1); transfer(e, 0, 1); idle(e, 5); status(e)
    out['unnamed-glitch'] = e

    e = Enc()  # the interrupt service ends at once, without notify words
    board(e, 1011, service=AT_ARMING, notify=False, flags=NULL_MUTEX)
    capture_to(e, 1); status(e); capture_to(e, -1); status(e); transfer(e, 0, 1)
    out['at-arming-1011'] = e

    e = Enc()  # a host that rewrites acquisition controls between calls
    board(e, 1040, service=AFTER_DELAY)
    host_write(e, 1, ('u8', 1)); capture_to(e, 1); poll(e)
    host_write(e, 20, ('u8', 4)); capture_to(e, 1); stop(e)
    host_write(e, 2, ('u8', 0)); host_write(e, 13, ('u8', 1)); capture_to(e, 1); poll(e)
    out['host-writes-1040'] = e
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, 'corpus', 'exports')
    os.makedirs(target, exist_ok=True)
    for name, e in seeds().items():
        with open(os.path.join(target, name), 'wb') as f:
            f.write(bytes(e.b))
    print(f'{len(seeds())} seeds in {target}', file=sys.stderr)


if __name__ == '__main__':
    main()

"""The driver's records as ctypes structures, byte for byte.

These are the layouts the 32-bit driver shares with its host: every field
at its fixed offset, multi-byte values little-endian, and the pointers
(`blockList`, `transfer`) as 32-bit addresses in the bridge's address space,
so the structures mean the same in a 64-bit Python. A `BoardInfo` read from
a board is a copy: change its fields and write it back with
`Board.write_info`.
"""

from __future__ import annotations

import ctypes as C

__all__ = ["Rect", "TargetBlock", "TransferBlock", "BoardInfo", "VIDEO_PARAMS", "CAPTURE_PARAMS"]

VIDEO_PARAMS = 45
CAPTURE_PARAMS = 76


def _pad(name: str, n: int):
    return (name, C.c_uint8 * n)


class _Record(C.LittleEndianStructure):
    _pack_ = 1

    def fields(self) -> dict:
        """The named fields and their values (padding left out)."""
        out = {}
        for name, *_ in self._fields_:
            if name.startswith("reserved"):
                continue
            value = getattr(self, name)
            if isinstance(value, _Record):
                value = value.fields()
            elif isinstance(value, C.Array):
                value = list(value)
            out[name] = value
        return out

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.fields()})"


class Rect(_Record):
    _fields_ = [("left", C.c_int32), ("top", C.c_int32), ("right", C.c_int32), ("bottom", C.c_int32)]

    def __iter__(self):
        return iter((self.left, self.top, self.right, self.bottom))


class TargetBlock(_Record):
    _fields_ = [
        ("baseAddress", C.c_uint32),
        _pad("reserved4", 8),
        ("pitch", C.c_int32),
        _pad("reserved16", 2),
        ("lines", C.c_int16),
        ("bitsPerPixel", C.c_uint8),
        ("bytesPerPixel", C.c_uint8),
        ("formatCode", C.c_int16),
        ("rect", Rect),
        _pad("reserved40", 8),
    ]


class TransferBlock(_Record):
    _fields_ = [
        ("runMode", C.c_int16),
        ("boardClass", C.c_int16),
        ("irqNumber", C.c_int16),
        ("interlaced", C.c_uint8),
        _pad("reserved7", 1),
        ("statusAddress", C.c_uint32),
        ("startValue", C.c_uint32),
        ("runValue", C.c_uint32),
        ("notifyA", C.c_int32),
        ("notifyB", C.c_int32),
        ("controlRegOffset", C.c_int16),
        ("unitCode", C.c_int16),
        ("frameCount", C.c_int16),
        _pad("reserved34", 2),
        ("frameTarget", C.c_int32),
        ("frameIndex", C.c_int32),
        ("address0", C.c_uint32),
        ("address1", C.c_uint32),
        ("frameBytes", C.c_int32),
        _pad("reserved56", 2),
        ("auxRegOffset", C.c_int16),
        ("addressRegOffset", C.c_int16),
        ("fieldsPerGrab", C.c_int16),
        _pad("reserved64", 4),
        ("reg44Value", C.c_uint32),
        ("fieldOffset", C.c_int32),
        ("currentFrame", C.c_int32),
        _pad("reserved80", 88),
    ]


class BoardInfo(_Record):
    _fields_ = [
        _pad("reserved0", 2),
        ("signature", C.c_int16),
        ("boardType", C.c_int32),
        _pad("reserved8", 134),
        ("pciLocation", C.c_uint16),
        _pad("reserved144", 4),
        ("memoryBase", C.c_uint32),
        _pad("reserved152", 8),
        ("irqNumber", C.c_uint8),
        _pad("reserved161", 19),
        ("boardFlags", C.c_uint32),
        ("optionBits", C.c_uint8),
        _pad("reserved185", 83),
        ("slotCode", C.c_uint16),
        ("captureBits", C.c_uint8),
        ("captureBytes", C.c_uint8),
        ("sourceRect", Rect),
        _pad("reserved288", 4),
        ("screenTarget", TargetBlock),
        ("bufferTarget", TargetBlock),
        _pad("reserved388", 252),
        ("videoParam", C.c_int32 * VIDEO_PARAMS),
        ("captureParam", C.c_int32 * CAPTURE_PARAMS),
        ("activeTarget", C.c_int32),
        ("framesDone", C.c_int32),
        ("windowFlags", C.c_uint8),
        _pad("reserved1133", 3),
        ("windowDirty", C.c_int16),
        ("acqMode", C.c_uint8),
        ("ringMode", C.c_uint8),
        ("halfFrameTime", C.c_uint8),
        _pad("reserved1141", 1),
        ("frameTimeMs", C.c_int16),
        _pad("reserved1144", 8),
        ("ringStart", C.c_int32),
        _pad("reserved1156", 260),
        ("captureStartTick", C.c_int32),
        _pad("reserved1420", 44),
        ("firstFrameIndex", C.c_int32),
        ("secondBase", C.c_uint32),
        _pad("reserved1472", 4),
        ("secondRegionFrames", C.c_int32),
        _pad("reserved1480", 4),
        ("blockSize", C.c_int32),
        ("blockList", C.c_uint32),
        _pad("reserved1492", 4),
        ("transfer", C.c_uint32),
        _pad("reserved1500", 1),
        ("noWaitFlag", C.c_int8),
        _pad("reserved1502", 16),
        ("extSync", C.c_int16),
    ]


# The offsets the driver is built against; a wrong entry above fails here,
# at import, not as a shifted field later.
_OFFSETS = {
    (Rect, "right"): 8, (TargetBlock, "pitch"): 12, (TargetBlock, "rect"): 24,
    (TransferBlock, "statusAddress"): 8, (TransferBlock, "frameCount"): 32,
    (TransferBlock, "fieldOffset"): 72, (TransferBlock, "currentFrame"): 76,
    (BoardInfo, "boardType"): 4, (BoardInfo, "pciLocation"): 142, (BoardInfo, "memoryBase"): 148,
    (BoardInfo, "irqNumber"): 160, (BoardInfo, "boardFlags"): 180, (BoardInfo, "slotCode"): 268,
    (BoardInfo, "sourceRect"): 272, (BoardInfo, "screenTarget"): 292, (BoardInfo, "bufferTarget"): 340,
    (BoardInfo, "videoParam"): 640, (BoardInfo, "captureParam"): 820, (BoardInfo, "activeTarget"): 1124,
    (BoardInfo, "windowDirty"): 1136, (BoardInfo, "frameTimeMs"): 1142, (BoardInfo, "ringStart"): 1152,
    (BoardInfo, "captureStartTick"): 1416, (BoardInfo, "firstFrameIndex"): 1464,
    (BoardInfo, "blockList"): 1488, (BoardInfo, "transfer"): 1496, (BoardInfo, "noWaitFlag"): 1501,
    (BoardInfo, "extSync"): 1518,
}  # fmt: skip
_SIZES = {Rect: 16, TargetBlock: 48, TransferBlock: 168, BoardInfo: 1520}
for (_rec, _field), _off in _OFFSETS.items():
    if getattr(_rec, _field).offset != _off:
        raise ImportError(f"pcigrab.records: {_rec.__name__}.{_field} must sit at {_off}")
for _rec, _size in _SIZES.items():
    if C.sizeof(_rec) != _size:
        raise ImportError(f"pcigrab.records: {_rec.__name__} must be {_size} bytes")

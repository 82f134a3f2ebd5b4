"""Names of the settings and the codes the driver takes for them."""

from __future__ import annotations

from typing import Dict, Tuple

import numpy as np

from . import _client

__all__ = ["PIXEL_FORMATS", "STANDARDS", "SCAN_MODES", "FAULTS", "PixelFormat", "pixel_format", "last_input"]


def last_input(board_type: int) -> int:
    """The last video input a board type has, as the client library's list
    of the family's types says: one input (0) on some types, 0 to 3 on the
    others. The driver takes inputs 0 to 3 on nearly all of them, so a
    setting must be held to this first."""
    inputs = _client.library().pcigrab_client_board_type_inputs(int(board_type))
    return inputs - 1 if inputs > 0 else 3


class PixelFormat:
    """A pixel format of the board: its name, the driver's code, and the
    numpy shape and dtype of its frames (channels 1 for grey: a frame is
    lines x pixels)."""

    __slots__ = ("name", "code", "dtype", "channels", "bytes_per_pixel")

    def __init__(self, name: str, code: int, dtype: type, channels: int) -> None:
        self.name = name
        self.code = code
        self.dtype = np.dtype(dtype)
        self.channels = channels
        self.bytes_per_pixel = self.dtype.itemsize * channels

    def shape(self, height: int, width: int) -> Tuple[int, ...]:
        return (height, width) if self.channels == 1 else (height, width, self.channels)

    def __repr__(self) -> str:
        return f"PixelFormat({self.name!r}, code={self.code})"


# Colour frames keep the board's byte order: blue, green, red (and a 0 byte
# for rgb32), the order OpenCV takes. frame[..., 2::-1] is red, green, blue.
PIXEL_FORMATS: Dict[str, PixelFormat] = {
    "rgb24": PixelFormat("rgb24", 1, np.uint8, 3),
    "rgb32": PixelFormat("rgb32", 4, np.uint8, 4),
    "grey8": PixelFormat("grey8", 14, np.uint8, 1),
    "grey10": PixelFormat("grey10", 15, np.uint16, 1),
}
_BY_CODE = {f.code: f for f in PIXEL_FORMATS.values()}
# The second codes of the two colour layouts write the same bytes.
_BY_CODE[12] = PIXEL_FORMATS["rgb24"]
_BY_CODE[13] = PIXEL_FORMATS["rgb32"]

STANDARDS = {625: 0, 525: 1}
SCAN_MODES = {"frame": 1, "field": 0}

FAULTS = (
    "bus-no-ack",
    "no-signal",
    "handshake-stuck",
    "busy-stuck",
    "isr-never-ends",
    "dma-outside",
    "status-stuck-low",
    "status-stuck-high",
)


def pixel_format(value: "str | int | PixelFormat") -> PixelFormat:
    """The pixel format named (``"rgb32"``) or coded (4) by value."""
    if isinstance(value, PixelFormat):
        return value
    if isinstance(value, str):
        try:
            return PIXEL_FORMATS[value]
        except KeyError:
            raise ValueError(f"pixel format {value!r}: one of {', '.join(PIXEL_FORMATS)}") from None
    try:
        return _BY_CODE[int(value)]
    except (KeyError, TypeError, ValueError):
        raise ValueError(f"pixel format {value!r}: a code 1, 4, 12, 13, 14 or 15") from None

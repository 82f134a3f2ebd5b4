"""The virtual board's test pictures, computed in numpy.

A test picture is a pure function of the video frame, the field and the
position, so a test can compute what a capture must hold and compare it with
the frame it got. The pictures are the ones the virtual board's inputs carry:

- ``"bars"``: eight vertical bars, white, yellow, cyan, green, magenta, red,
  blue, black (a channel on is 192, off 16);
- ``"ramp"``: grey from 0 at the left to 240 at the right;
- ``"box"``: a white box (224) on dark grey (48) that moves 7 pixels right and
  3 lines down a frame;
- ``"black"``: 0 everywhere (an input without signal).

Every picture but black carries a faint position code, 0 to 15 added to each
channel, that changes with the pixel, the line, the field and the frame: a
window one pixel or one line off, swapped fields or another frame all show as
wrong pixels.

Coordinates are those of the active picture (768 x 576 for the 625-line
standard, 640 x 480 for 525 lines); frame line y belongs to field y & 1.
"""

from __future__ import annotations

import numpy as np

__all__ = ["PICTURES", "active_size", "picture", "pack", "expected"]

PICTURES = ("bars", "ramp", "box", "black")

_BAR_ON = 192
_BAR_OFF = 16
_RAMP_STEPS = 241
_GROUND = 48
_BOX = 224
_BARS = (
    (1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0),
    (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0),
)  # fmt: skip
_M32 = 0xFFFFFFFF


def active_size(standard: int) -> tuple[int, int]:
    """(pixels, lines) of the active picture of a standard (625 or 525)."""
    if standard == 625:
        return 768, 576
    if standard == 525:
        return 640, 480
    raise ValueError(f"standard {standard!r}: 625 or 525")


def _mix(h: np.ndarray) -> np.ndarray:
    h = h.astype(np.uint64) & _M32
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & _M32
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & _M32
    h ^= h >> 16
    return h


def _line_values(frame: int, fields: np.ndarray, ys: np.ndarray) -> np.ndarray:
    """The line value s of each line: y's parity in bit 0, a hash of frame,
    field and y in bits 1 to 3."""
    frame_hash = (_mix(np.array([frame & _M32]))[0] + (fields.astype(np.uint64) & 1) * 0x7F4A7C15) & _M32
    h = _mix((frame_hash + ys.astype(np.uint64) * 0x9E3779B1) & _M32)
    return (h & 0xE) | (ys.astype(np.uint64) & 1)


def _box_place(pixels: int, lines: int, frame: int) -> tuple[int, int, int, int]:
    width = max(pixels // 8, 1)
    height = max(lines // 8, 1)
    x = (frame * 7) % max(pixels - width + 1, 1)
    y = (frame * 3) % max(lines - height + 1, 1)
    return x, y, width, height


def picture(name: str, standard: int = 625, frame: int = 0, field: int | None = None) -> np.ndarray:
    """The whole active picture of video frame `frame` as red, green, blue:
    a ``uint8`` array of lines x pixels x 3.

    Each line is drawn as scanned in its own field (``y & 1``); `field`
    draws every line as scanned in that field instead (a one-field
    acquisition that keeps the field's lines only needs the default)."""
    if name not in PICTURES:
        raise ValueError(f"picture {name!r}: one of {', '.join(PICTURES)}")
    pixels, lines = active_size(standard)
    rgb = np.zeros((lines, pixels, 3), dtype=np.uint8)
    if name == "black":
        return rgb
    xs = np.arange(pixels, dtype=np.int64)
    ys = np.arange(lines, dtype=np.int64)
    if name == "bars":
        starts = [0] + [min(b * pixels // 8 + 2 * b + 1, pixels) for b in range(1, 8)]
        bar = np.searchsorted(np.array(starts), xs, side="right") - 1
        ground = np.where(np.array(_BARS, dtype=bool)[bar], _BAR_ON, _BAR_OFF).astype(np.int64)
        base = np.broadcast_to(ground, (lines, pixels, 3)).copy()
    elif name == "ramp":
        grey = xs * _RAMP_STEPS // pixels
        base = np.broadcast_to(grey[None, :, None], (lines, pixels, 3)).copy()
    else:  # box
        base = np.full((lines, pixels, 3), _GROUND, dtype=np.int64)
        bx, by, bw, bh = _box_place(pixels, lines, frame)
        base[by : by + bh, bx : bx + bw, :] = _BOX
    fields = ys & 1 if field is None else np.full(lines, field & 1)
    s = _line_values(frame, fields, ys).astype(np.int64)
    code = (xs[None, :] + (xs[None, :] >> 4) + (xs[None, :] >> 8) + s[:, None]) & 15
    rgb[...] = base + code[:, :, None]
    return rgb


def _levels(rgb: np.ndarray, gain: int, offset: int) -> np.ndarray:
    if gain == 128 and offset == 0:
        return rgb
    v = ((rgb.astype(np.int32) * gain + 64) >> 7) + offset
    return np.clip(v, 0, 255).astype(np.uint8)


def pack(rgb: np.ndarray, pixel_format: str) -> np.ndarray:
    """Red, green, blue pixels as the board writes them in `pixel_format`,
    in the shape and dtype of a frame of that format: ``grey8`` lines x
    pixels ``uint8`` (luma (77 R + 150 G + 29 B) >> 8), ``grey10`` ``uint16``
    (the 8-bit luma widened to 10 bits), ``rgb24`` x 3 and ``rgb32`` x 4 in
    the board's channel order blue, green, red (and 0)."""
    r, g, b = (rgb[..., i].astype(np.uint32) for i in range(3))
    if pixel_format in ("grey8", "grey10"):
        y = ((77 * r + 150 * g + 29 * b) >> 8).astype(np.uint16)
        if pixel_format == "grey8":
            return y.astype(np.uint8)
        return (y << 2) | (y >> 6)
    if pixel_format == "rgb24":
        return np.ascontiguousarray(rgb[..., ::-1])
    if pixel_format == "rgb32":
        out = np.zeros(rgb.shape[:-1] + (4,), dtype=np.uint8)
        out[..., :3] = rgb[..., ::-1]
        return out
    raise ValueError(f"pixel format {pixel_format!r}: grey8, grey10, rgb24 or rgb32")


def expected(
    name: str,
    pixel_format: str,
    window: tuple[int, int, int, int],
    *,
    standard: int = 625,
    frame: int = 0,
    fields: int = 2,
    gain: int = 128,
    offset: int = 0,
) -> np.ndarray:
    """What a capture of the window (left, top, right, bottom; right and
    bottom exclusive, in active-picture coordinates) must hold: a frame of
    two interlaced fields (`fields` 2: row j is frame line top + j) or of
    one field (`fields` 1: bottom - top lines of one field, row j frame
    line top + 2 j). Pixels outside the active picture are
    blanking (black). `gain` and `offset` are the level controls as the
    board applies them (128 and 0 leave the picture as drawn)."""
    left, top, right, bottom = window
    if right < left or bottom < top:
        raise ValueError(f"window {window!r}: right and bottom must not be less than left and top")
    full = picture(name, standard, frame)
    lines, pixels = full.shape[:2]
    rows = top + np.arange(bottom - top) * (1 if fields == 2 else 2)
    cols = np.arange(left, right)
    out = np.zeros((rows.size, cols.size, 3), dtype=np.uint8)
    row_ok = (rows >= 0) & (rows < lines)
    col_ok = (cols >= 0) & (cols < pixels)
    out[np.ix_(row_ok, col_ok)] = full[np.ix_(rows[row_ok], cols[col_ok])]
    return pack(_levels(out, gain, offset), pixel_format)

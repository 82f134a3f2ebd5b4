"""Frames: numpy arrays with what the board said about them."""

from __future__ import annotations

import enum
from typing import Any, Optional

import numpy as np

__all__ = ["Frame", "FrameFault"]


class FrameFault(enum.IntFlag):
    """Faults the board reported for a frame (`Frame.faults`)."""

    NONE = 0
    DMA_FAULT = 1 << 0  #: lines whose DMA address lay outside host memory
    CUT_SHORT = 1 << 1  #: a field ended early (signal lost, input changed)
    NO_SIGNAL = 1 << 2  #: the board reported no signal
    AFTER_DROP = 1 << 3  #: frames were dropped just before this one


class Frame(np.ndarray):
    """One captured frame: a numpy array (``uint8`` lines x pixels for
    grey8, ``uint16`` for grey10, lines x pixels x 3 for rgb24 and x 4 for
    rgb32, colour in the board's order blue, green, red, 0) with

    - `sequence`: the frame's number in its acquisition, from 0; a gap means
      frames the board wrote while the client held every slot;
    - `time`: the board's time of the frame, in seconds (virtual time on the
      virtual board);
    - `fields`: fields the frame holds (2 for an interlaced frame, 1 in field
      mode);
    - `faults`: the `FrameFault` flags the board reported (0 for a good
      frame);
    - `pixel_format`: its format's name;
    - `video_frame`: the number of the video signal's frame it holds (what
      `pcigrab.testpicture` takes as `frame`).

    Operations on a frame give plain arrays; slicing keeps the attributes."""

    sequence: int
    time: float
    fields: int
    faults: FrameFault
    pixel_format: str
    video_frame: int

    _ATTRS = ("sequence", "time", "fields", "faults", "pixel_format", "video_frame")

    @classmethod
    def _wrap(cls, array: np.ndarray, **attrs: Any) -> "Frame":
        frame = array.view(cls)
        for name in cls._ATTRS:
            setattr(frame, name, attrs.get(name, getattr(frame, name, None)))
        return frame

    def __array_finalize__(self, obj: Optional[np.ndarray]) -> None:
        for name in self._ATTRS:
            setattr(self, name, getattr(obj, name, None))

    def __array_wrap__(self, out_arr, context=None, return_scalar=False):  # noqa: D105
        # The results of arithmetic are plain arrays, not frames.
        result = np.ndarray.__array_wrap__(self, out_arr, context)
        return result.view(np.ndarray) if isinstance(result, Frame) else result

    def __reduce__(self):
        # Pickled as a plain array plus its attributes (multiprocessing).
        return (_unpickle, (np.asarray(self).copy(), {n: getattr(self, n) for n in self._ATTRS}))

    def __repr__(self) -> str:
        return (
            f"Frame({self.pixel_format} {'x'.join(map(str, self.shape))}, sequence={self.sequence}, "
            f"time={self.time}, fields={self.fields}, faults={self.faults})"
        )


def _unpickle(array: np.ndarray, attrs: dict) -> Frame:
    return Frame._wrap(array, **attrs)

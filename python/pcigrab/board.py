"""A board opened through the bridge: settings, frames, exports, records."""

from __future__ import annotations

import ctypes as C
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Tuple

import numpy as np

from . import _client as _c
from . import errors
from .exports import Exports
from .formats import FAULTS, PIXEL_FORMATS, SCAN_MODES, STANDARDS, last_input, pixel_format
from .frame import Frame, FrameFault
from .records import BoardInfo
from .sim import Sim
from ._values import integer, milliseconds

if TYPE_CHECKING:
    from .sim import SimCheckResult

__all__ = ["Board", "Stream", "FrameView", "StreamStats", "RectLike"]

RectLike = Tuple[int, int, int, int]

_SETTINGS = ("input", "standard", "pixel_format", "window", "rect", "scan_mode")
_STANDARD_NAMES = {v: k for k, v in STANDARDS.items()}
_SCAN_NAMES = {v: k for k, v in SCAN_MODES.items()}


def _check_rect(name: str, value: Any) -> Optional[RectLike]:
    if value is None:
        return None
    try:
        rect = tuple(int(v) for v in value)
    except (TypeError, ValueError):
        raise errors.SettingError(f"{name} {value!r}: four integers left, top, right, bottom, or None") from None
    if len(rect) != 4 or any(v != float(w) for v, w in zip(rect, value)):
        raise errors.SettingError(f"{name} {value!r}: four integers left, top, right, bottom, or None")
    if not all(-(2**31) <= v < 2**31 for v in rect):
        raise errors.SettingError(f"{name} {value!r}: each number must fit 32 bits")
    return rect  # type: ignore[return-value]


def _check_setting(name: str, value: Any) -> Any:
    """The setting in its stored form; a value of the wrong kind raises
    `SettingError` here, before the board sees it."""
    if name == "input":
        return integer("input", value, 0, 3, "0 to 3 (as far as the board has inputs)")
    if name == "standard":
        if isinstance(value, bool) or value not in STANDARDS:
            raise errors.SettingError(f"standard {value!r}: 625 or 525")
        return int(value)
    if name == "pixel_format":
        if value is None:
            return None
        try:
            return pixel_format(value).name
        except ValueError as e:
            raise errors.SettingError(str(e)) from None
    if name in ("window", "rect"):
        return _check_rect(name, value)
    if name == "scan_mode":
        if value in SCAN_MODES:
            return value
        if not isinstance(value, bool) and value in _SCAN_NAMES:
            return _SCAN_NAMES[value]
        raise errors.SettingError(f"scan mode {value!r}: 'frame' (two fields, 1) or 'field' (one field, 0)")
    raise TypeError(f"unknown setting {name!r}: one of {', '.join(_SETTINGS)}")


class Board:
    """A board taken through a bridge. Made by `pcigrab.open` or
    `Bridge.open`; use it as a context manager, or call `close`.

    Settings, as keyword arguments of `open` and `configure` or as
    properties:

    - `input`: the video input, 0 to 3 (boards 1012, 1224, 3012 and 3020
      have input 0 only);
    - `standard`: 625 (768 x 576, 25 frames a second) or 525 (640 x 480);
    - `pixel_format`: ``"grey8"``, ``"grey10"``, ``"rgb24"``, ``"rgb32"``
      (or the driver's codes); None for the board's own;
    - `window`: the source window (left, top, right, bottom) in picture
      coordinates; None for the whole active picture;
    - `rect`: the rectangle inside a frame; None for the window's size at
      0, 0;
    - `scan_mode`: ``"frame"`` (two interlaced fields) or ``"field"``.

    A setting is tried on the board when it is made. One that the driver
    refuses raises `SettingError` (a `ValueError`) with the driver's
    reason, and the board keeps the settings it had. Settings cannot change
    while a stream runs."""

    def __init__(self, bridge, handle: int, name: str) -> None:
        self._bridge = bridge
        self._handle: Optional[int] = handle
        self.name = name
        self._settings: Dict[str, Any] = {
            "input": 0,
            "standard": 625,
            "pixel_format": None,
            "window": None,
            "rect": None,
            "scan_mode": "frame",
        }
        self._stream: Optional[Stream] = None
        self._owns_bridge = False
        # The source window the board opened with: window None goes back to it.
        self._opening_window: Optional[Tuple[int, int, int, int]] = None
        self._window_moved = False
        self.exports = Exports(self)
        """The thirteen exports of the driver by their names, for
        register-level hosts (`pcigrab.exports.Exports`)."""
        self.sim = Sim(self)
        """The virtual board's controls (`pcigrab.sim.Sim`)."""

    # -------------------------------------------------------------- plumbing

    def _h(self) -> int:
        if self._handle is None:
            raise errors.Error(f"board {self.name} is closed")
        return self._handle

    def _call(self, what: str, fn: str, *args) -> None:
        with self._bridge._lock:
            _c.call(f"{self.name}: {what}", fn, self._h(), *args)

    def _init(self) -> int:
        result = self.exports.InitImageBoard()
        self._opening_window = tuple(self.info.sourceRect)
        return result

    # -------------------------------------------------------------- life

    def close(self) -> None:
        """Stops a stream, closes the driver context (``ExitImageBoard``) and
        gives the board back; with a board of its own bridge (`pcigrab.open`
        without `bridge`), that bridge ends too. Closing twice does
        nothing. A dead bridge is not an error here; a view of the stream
        still held is (`Error`: its array points into the ring)."""
        if self._stream is not None and self._stream._held:
            # Their arrays point into the ring, which closing unmaps.
            raise errors.Error(
                f"{self.name}: {self._stream._held} view(s) of its stream are held: leave their with blocks first"
            )
        with self._bridge._lock:
            if self._stream is not None:
                self._stream._forget()
            if self._handle is not None:
                _c.void("board_close", self._handle)
                self._handle = None
            self._bridge._forget(self)
        if self._owns_bridge:
            self._bridge.close()

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return self._handle is None

    @property
    def bridge(self):
        """The `Bridge` connection the board belongs to."""
        return self._bridge

    def __repr__(self) -> str:
        state = "closed" if self.closed else ", ".join(f"{k}={v!r}" for k, v in self._settings.items())
        return f"Board({self.name!r}, {state})"

    # -------------------------------------------------------------- settings

    def configure(self, **settings: Any) -> None:
        """Changes several settings at once (the names of the properties).
        All or nothing: a refused one raises `SettingError` and none
        changes."""
        new = dict(self._settings)
        for name, value in settings.items():
            new[name] = _check_setting(name, value)
        if self._stream is not None:
            raise errors.Error(f"{self.name}: settings cannot change while a stream runs; stop it first")
        self._check_geometry(new)
        self._try(new)
        self._settings = new

    def _check_geometry(self, new: Dict[str, Any]) -> None:
        """The input must be one the board type has. A window must have pixels and lines, and the rectangle must lie
        inside a frame of the buffer target: the board writes where the
        rectangle says, and a rectangle past the frame would have it write
        past the slot."""
        board_type = self.field("boardType")
        if new["input"] > last_input(board_type):
            inputs = "input 0 only" if last_input(board_type) == 0 else "inputs 0 to 3"
            raise errors.SettingError(
                f"{self.name} has no input {new['input']}: a type {board_type} board has {inputs}"
            )
        window, rect = new["window"], new["rect"]
        if window is not None and (window[2] <= window[0] or window[3] <= window[1]):
            raise errors.SettingError(f"{self.name}: window {window}: right and bottom must lie past left and top")
        if rect is None:
            return
        info = self.info
        fmt = new["pixel_format"]
        bpp = PIXEL_FORMATS[fmt].bytes_per_pixel if fmt is not None else max(info.bufferTarget.bytesPerPixel, 1)
        pixels, lines = info.bufferTarget.pitch // bpp, info.bufferTarget.lines
        left, top, right, bottom = rect
        if not (0 <= left < right <= pixels and 0 <= top < bottom <= lines):
            raise errors.SettingError(
                f"{self.name}: rect {rect}: must lie inside a frame of the buffer, 0, 0, {pixels}, {lines} "
                "in this pixel format, with right and bottom past left and top"
            )

    def _try(self, new: Dict[str, Any]) -> None:
        """Starts and stops an acquisition with the settings, so that the
        driver says now whether it takes them. When it refuses, the settings
        before are put back on the board."""
        try:
            self._start(new, ring_frames=2, check=False)
        except errors.SettingError:
            try:
                self._start(self._settings, ring_frames=2, check=False)
                self._call("stopping the stream", "stream_stop")
            except errors.Error:
                pass
            raise
        self._call("stopping the stream", "stream_stop")

    def _start(self, settings: Dict[str, Any], *, ring_frames: int, check: bool) -> None:
        if settings["window"] is not None:
            self._window_moved = True
        elif self._window_moved and self._opening_window is not None:
            # Given no window, the bridge keeps the board's: put back the
            # one it opened with.
            self.exports.SetTargetRect(0, self._opening_window)
            self._window_moved = False
        raw = _c.StreamSettings()
        _c.void("stream_settings_init", C.byref(raw))
        raw.input = settings["input"]
        raw.standard = STANDARDS[settings["standard"]]
        fmt = settings["pixel_format"]
        raw.pixel_format = 0 if fmt is None else PIXEL_FORMATS[fmt].code
        for field in ("window", "rect"):
            r = settings[field]
            setattr(raw, field, _c.Rect(*(r or (0, 0, 0, 0))))
        raw.scan_mode = SCAN_MODES[settings["scan_mode"]]
        raw.ring_frames = ring_frames
        raw.check_frames = 1 if check else 0
        self._call("starting the acquisition", "stream_start", C.byref(raw))

    def _property(name: str, doc: str):  # type: ignore[misc]
        def get(self):
            return self._settings[name]

        def set_(self, value):
            self.configure(**{name: value})

        return property(get, set_, doc=doc)

    input = _property("input", "The video input, 0 to 3.")
    standard = _property("standard", "The video standard: 625 or 525.")
    pixel_format = _property("pixel_format", "grey8, grey10, rgb24, rgb32, or None for the board's own.")
    window = _property("window", "The source window (left, top, right, bottom), or None.")
    rect = _property("rect", "The rectangle inside a frame (left, top, right, bottom), or None.")
    scan_mode = _property("scan_mode", "'frame' (two interlaced fields) or 'field' (one field).")
    del _property

    # -------------------------------------------------------------- frames

    def grab(self, timeout: float = 5.0) -> Frame:
        """One frame, a copy. With a stream running, its next frame;
        otherwise an acquisition is started for it and stopped after it.
        `timeout` is in seconds (real time); `Timeout` when no frame
        came."""
        if self._stream is not None:
            return self._stream.next(timeout)
        with self.stream(count=1, timeout=timeout, ring_frames=2) as s:
            return s.next()

    def stream(
        self,
        count: Optional[int] = None,
        timeout: float = 5.0,
        *,
        ring_frames: int = 4,
        check: bool = False,
    ) -> "Stream":
        """Starts a continuous acquisition into a ring of `ring_frames` slots
        (2 to 64) and gives its frames. Iterating gives copies, `count` of
        them (None: until stopped); `Stream.view` gives a frame without a
        copy. `timeout` (seconds) bounds the wait for each frame. With
        `check`, the virtual board checks each frame against its test
        picture (`FrameView.check`). Use it as a context manager; the
        acquisition stops at the end of the block, after `count` frames, or
        at `Stream.stop`."""
        if count is not None:
            integer("count", count, 0, 2**63 - 1, "a number of frames, 0 or more, or None")
        integer("ring_frames", ring_frames, 2, 64)
        timeout_ms = milliseconds("timeout", timeout)
        if self._stream is not None:
            raise errors.Error(f"{self.name}: a stream runs already")
        self._start(self._settings, ring_frames=ring_frames, check=check)
        self._stream = Stream(self, count, timeout_ms, self._settings["pixel_format"])
        return self._stream

    # -------------------------------------------------------------- records

    @property
    def info(self) -> BoardInfo:
        """A copy of the board's `BoardInfo` record as the driver sees it (its
        1520 bytes decoded, pointers as 32-bit addresses in the bridge).
        Change fields and give it to `write_info` to store them."""
        buf = C.create_string_buffer(_c.BOARD_INFO_BYTES)
        self._call("reading BoardInfo", "read_board_info_bytes", buf, _c.BOARD_INFO_BYTES)
        return BoardInfo.from_buffer_copy(buf.raw)

    def write_info(self, info: BoardInfo) -> None:
        """Stores the named fields of `info` that differ from the board's
        record, one by one. The reserved bytes are not written, and the two
        pointers are the bridge's: a change to one raises `Error`."""
        now = dict(_flat(self.info))
        for name, value in _flat(info):
            if value != now.get(name):
                self.set_field(name, value)

    def field(self, name: str) -> int:
        """One field of `BoardInfo` by its name: ``"frameTimeMs"``,
        ``"videoParam[7]"``, ``"bufferTarget.pitch"``,
        ``"screenTarget.rect.right"``."""
        value = C.c_int64()
        self._call(f"reading {name}", "get_field", _field_name(name), C.byref(value))
        return value.value

    def set_field(self, name: str, value: int) -> None:
        """Stores one field of `BoardInfo` by its name (see `field`)."""
        value = integer(f"{name} =", value, -(2**63), 2**63 - 1, "an integer that fits the field")
        self._call(f"writing {name} = {value}", "set_field", _field_name(name), value)


def _field_name(name: str) -> bytes:
    if not isinstance(name, str) or "\0" in name or not name:
        raise errors.SettingError(f"field name {name!r}: a name of BoardInfo such as 'videoParam[7]'")
    return name.encode("ascii", "replace")


def _flat(record, prefix: str = ""):
    """(name, value) for every named field of a record, as the bridge names
    them."""
    for name, value in record.fields().items():
        if isinstance(value, dict):
            sub = getattr(record, name)
            yield from _flat(sub, f"{prefix}{name}.")
        elif isinstance(value, list):
            for i, v in enumerate(value):
                yield f"{prefix}{name}[{i}]", v
        else:
            yield f"{prefix}{name}", value


_ENDINGS = {1: "capture-ended", 2: "no-frames", 3: "host-error"}


class StreamStats:
    """Frame counts of a stream: `completed` by the board, `delivered` into
    the ring, `dropped` while every slot was held, `faulty` with a fault.
    A stream that ended by itself says why: `ended` is "capture-ended" (the
    driver's acquisition has ended, say after a StopCapture), "no-frames"
    (it runs but the board completes no frame) or "host-error", None while
    it runs; `reason` says it in words and `faults` names the virtual
    board's faults that were on."""

    __slots__ = ("completed", "delivered", "dropped", "faulty", "ended", "reason", "faults")

    def __init__(self, raw: _c.StreamStats, ending: Optional[_c.StreamEnding] = None) -> None:
        self.completed: int = raw.frames_completed
        self.delivered: int = raw.frames_delivered
        self.dropped: int = raw.frames_dropped
        self.faulty: int = raw.frames_faulty
        self.ended: Optional[str] = _ENDINGS.get(ending.end) if ending is not None else None
        self.reason: str = ending.reason.decode("utf-8", "replace") if ending is not None else ""
        bits = ending.faults if ending is not None else 0
        self.faults: List[str] = [name for i, name in enumerate(FAULTS) if bits & (1 << i)]

    def __repr__(self) -> str:
        return f"StreamStats(completed={self.completed}, delivered={self.delivered}, dropped={self.dropped}, faulty={self.faulty})"


def _slot_array(rec: _c.FrameRecord) -> np.ndarray:
    """A read-only array over the frame's pixels in the ring, no copy."""
    fmt = pixel_format(rec.pixel_format)
    height, width, stride = rec.height, rec.width, rec.stride
    if height <= 0 or width <= 0:
        return np.zeros(fmt.shape(max(height, 0), max(width, 0)), dtype=fmt.dtype)
    need = (height - 1) * stride + width * fmt.bytes_per_pixel
    if rec.bytes_per_pixel != fmt.bytes_per_pixel or stride < width * fmt.bytes_per_pixel or rec.bytes < need:
        raise errors.Error(
            f"a frame of {width} x {height} {fmt.name} with stride {stride} and {rec.bytes_per_pixel} bytes a pixel "
            f"does not fit its {rec.bytes} bytes"
        )
    memory = (C.c_uint8 * need).from_address(rec.pixels)
    strides = (stride, fmt.bytes_per_pixel) if fmt.channels == 1 else (stride, fmt.bytes_per_pixel, 1)
    array = np.ndarray(fmt.shape(height, width), dtype=fmt.dtype, buffer=memory, strides=strides)
    array.flags.writeable = False
    return array


def _attrs(rec: _c.FrameRecord) -> Dict[str, Any]:
    return {
        "sequence": rec.sequence,
        "time": rec.board_time_us / 1e6,
        "fields": rec.fields,
        "faults": FrameFault(rec.faults),
        "pixel_format": pixel_format(rec.pixel_format).name,
        "video_frame": rec.video_frame,
    }


_FORMAT_NAMES = {f.code: f.name for f in PIXEL_FORMATS.values()}


class Stream:
    """A continuous acquisition. Iterate it for copies, or take a frame
    without a copy with `view`::

        with board.stream(count=100) as stream:
            for frame in stream:          # copies
                ...

        with board.stream() as stream:
            with stream.view() as frame:  # the ring slot itself
                total = frame.sum()       # valid inside the block only

    The acquisition stops at the end of the `with` block, after `count`
    frames, at `stop`, or when the board closes."""

    def __init__(self, board: Board, count: Optional[int], timeout_ms: int, asked: Optional[str]) -> None:
        self._board: Optional[Board] = board
        self._asked = asked  # the pixel format asked for (None: the board's own)
        self._count = count
        self._timeout_ms = timeout_ms
        self._taken = 0
        self._held = 0  # views inside their with blocks
        self._final: Optional[StreamStats] = None  # the counts when it stopped

    # -------------------------------------------------------------- life

    def stop(self) -> None:
        """Stops the acquisition and frees the ring. Stopping twice does
        nothing; a dead bridge is not an error here."""
        board = self._board
        if board is None:
            return
        if self._held:
            # Their arrays point into the ring, which stopping unmaps.
            raise errors.Error(f"{self._held} view(s) of this stream are held: leave their with blocks first")
        try:
            self._final = self._read_stats(board)
        except errors.Error:
            pass
        self._forget()
        try:
            board._call("stopping the stream", "stream_stop")
        except errors.BridgeError:
            pass

    def _forget(self) -> None:
        if self._board is not None:
            self._board._stream = None
            self._board = None

    @property
    def running(self) -> bool:
        return self._board is not None

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def __del__(self) -> None:
        try:
            self.stop()
        except Exception:
            pass

    # -------------------------------------------------------------- frames

    def __iter__(self) -> Iterator[Frame]:
        return self

    def __next__(self) -> Frame:
        if self._board is None or (self._count is not None and self._taken >= self._count):
            self.stop()
            raise StopIteration
        return self.next()

    def _next_record(self, timeout: Optional[float]) -> _c.FrameRecord:
        board = self._board
        if board is None:
            raise errors.Error("the stream is stopped")
        ms = self._timeout_ms if timeout is None else milliseconds("timeout", timeout)
        rec = _c.FrameRecord()
        board._call(f"waiting {ms} ms for a frame", "next_frame", ms, C.byref(rec))
        self._taken += 1
        wrote = _FORMAT_NAMES.get(rec.pixel_format)
        if self._asked is not None and wrote != self._asked:
            # Not passed off as the format asked for: some boards write
            # another one in a continuous acquisition.
            self._release(rec)
            raise errors.Error(
                f"{board.name}: the board wrote {wrote or rec.pixel_format} pixels where {self._asked} was asked "
                "for; this board does not give that format in a continuous acquisition"
            )
        return rec

    def next(self, timeout: Optional[float] = None) -> Frame:
        """The next frame, a copy; its slot goes back to the ring at once.
        `timeout` in seconds (None: the stream's)."""
        rec = self._next_record(timeout)
        try:
            array = np.array(_slot_array(rec), copy=True)
        finally:
            self._release(rec)
        return Frame._wrap(array, **_attrs(rec))

    def view(self, timeout: Optional[float] = None) -> "FrameView":
        """The next frame without a copy, for a `with` block: the array is
        the ring slot itself, read-only, and the slot is held until the
        block ends. After the block the array must not be used (the board
        writes the slot again and the ring is freed when the stream stops):
        keep ``frame.copy()`` for later."""
        return FrameView(self, timeout)

    def _release(self, rec: _c.FrameRecord) -> None:
        board = self._board
        if board is not None:
            board._call("giving a frame back", "release", C.byref(rec))

    @property
    def stats(self) -> StreamStats:
        """Frames completed, delivered, dropped and faulty so far (once
        stopped: when it stopped)."""
        if self._board is None:
            if self._final is None:
                raise errors.Error("the stream is stopped, and its counts could not be read then")
            return self._final
        return self._read_stats(self._board)

    @staticmethod
    def _read_stats(board: Board) -> StreamStats:
        raw = _c.StreamStats()
        board._call("reading the stream's counts", "get_stream_stats", C.byref(raw))
        ending = _c.StreamEnding()
        board._call("reading how the stream ended", "get_stream_ending", C.byref(ending))
        return StreamStats(raw, ending)


class FrameView:
    """A frame held in its ring slot for the length of a `with` block (see
    `Stream.view`)."""

    def __init__(self, stream: Stream, timeout: Optional[float]) -> None:
        self._stream = stream
        self._timeout = timeout
        self._record: Optional[_c.FrameRecord] = None
        self._slot = -1
        self.frame: Optional[Frame] = None

    def __enter__(self) -> Frame:
        rec = self._stream._next_record(self._timeout)
        self._record = rec
        self._slot = rec.slot
        self._stream._held += 1
        try:
            self.frame = Frame._wrap(_slot_array(rec), **_attrs(rec))
        except BaseException:
            self.__exit__()
            raise
        self.frame._view = self  # type: ignore[attr-defined]
        return self.frame

    def __exit__(self, *exc) -> None:
        rec, self._record = self._record, None
        if rec is None:
            return
        self._stream._held -= 1
        try:
            self._stream._release(rec)
        except errors.BridgeError:
            if not exc or exc[0] is None:
                raise

    @property
    def slot(self) -> int:
        """The ring slot of the frame (kept after the block, for looking)."""
        return self._slot

    @property
    def held(self) -> bool:
        """True while the slot is held (inside the block)."""
        return self._record is not None

    def check(self) -> "SimCheckResult":
        """How the held frame compares with the test picture the virtual
        board digitised for it (a stream made with ``check=True``)."""
        from .sim import SimCheckResult

        if self._record is None:
            raise errors.Error("the frame's slot is given back: check it inside the with block")
        board = self._stream._board
        if board is None:
            raise errors.Error("the stream is stopped")
        raw = _c.SimCheck()
        board._call("checking a frame against the test picture", "sim_check_frame", C.byref(self._record), C.byref(raw))
        return SimCheckResult(raw)

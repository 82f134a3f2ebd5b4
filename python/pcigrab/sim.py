"""The virtual board's controls, through the bridge."""

from __future__ import annotations

import ctypes as C
import os
from typing import Optional

from . import _client as _c
from . import errors
from ._values import integer
from .formats import FAULTS, STANDARDS
from .testpicture import PICTURES

__all__ = ["Sim", "SimCheckResult"]

_PICTURE_CODES = {name: i for i, name in enumerate(PICTURES)}  # bars 0, ramp 1, box 2, black 3
_CLOCKS = {"virtual": 0, "real": 1}
_ENDS = {"loop": 0, "hold": 1}


def _us(name: str, ms: Optional[float], default: int) -> int:
    if ms is None:
        return default
    try:
        us = float(ms) * 1000.0
    except (TypeError, ValueError):
        raise errors.SettingError(f"{name} {ms!r}: milliseconds, a number") from None
    if not 0 <= us < 2**63:
        raise errors.SettingError(f"{name} {ms!r}: 0 or more milliseconds")
    return int(round(us))


class SimCheckResult:
    """A frame against the test picture: `lines_checked` lines that
    completed fields wrote, `lines_wrong` of them that differ,
    `rows_unwritten` rows no field wrote whole, where the first wrong line
    is (`first_wrong_row`, -1 when none, and `first_wrong_byte`), and
    `ring_bytes_match`: whether the view holds exactly the bytes checked.
    `good` is all of it as one truth."""

    __slots__ = ("lines_checked", "lines_wrong", "rows_unwritten", "first_wrong_row", "first_wrong_byte",
                 "ring_bytes_match")  # fmt: skip

    def __init__(self, raw: _c.SimCheck) -> None:
        self.lines_checked: int = raw.lines_checked
        self.lines_wrong: int = raw.lines_wrong
        self.rows_unwritten: int = raw.rows_unwritten
        self.first_wrong_row: int = raw.first_wrong_row
        self.first_wrong_byte: int = raw.first_wrong_byte
        self.ring_bytes_match: bool = bool(raw.ring_bytes_match)

    @property
    def good(self) -> bool:
        return self.lines_checked > 0 and self.lines_wrong == 0 and self.rows_unwritten == 0 and self.ring_bytes_match

    def __repr__(self) -> str:
        return "SimCheckResult(" + ", ".join(f"{n}={getattr(self, n)!r}" for n in self.__slots__) + ")"


class Sim:
    """The controls of a virtual board ("sim:..."): faults, inputs,
    pictures from files, virtual time, the clock, registers and the trace.
    On a real board every call raises `pcigrab.Error`. Times are in
    milliseconds of the board's virtual time, which starts at 0 when the
    board is made."""

    def __init__(self, board) -> None:
        self._board = board

    def _call(self, what: str, fn: str, *args) -> None:
        self._board._call(what, fn, *args)

    # -------------------------------------------------------------- faults

    def fault(self, name: str, at_ms: Optional[float] = None, until_ms: Optional[float] = None) -> None:
        """Switches a fault on from virtual time `at_ms` (None or a time
        past: from now) until `until_ms` (None: for good). Names:
        ``bus-no-ack``, ``no-signal``, ``handshake-stuck``, ``busy-stuck``,
        ``isr-never-ends``, ``dma-outside``, ``status-stuck-low``,
        ``status-stuck-high``."""
        code = _fault_code(name)
        start = _us("at_ms", at_ms, 0)
        end = _us("until_ms", until_ms, _c.FOREVER)
        if end <= start:
            raise errors.SettingError(f"fault {name}: until_ms {until_ms} must come after at_ms {at_ms}")
        self._call(f"setting fault {name}", "sim_set_fault", code, start, end)

    def clear_fault(self, name: str) -> None:
        """Switches a fault off."""
        self._call(f"clearing fault {name}", "sim_clear_fault", _fault_code(name))

    # -------------------------------------------------------------- inputs

    def set_input(
        self,
        index: int,
        picture: str = "bars",
        *,
        standard: int = 625,
        signal: bool = True,
        phase_us: int = 0,
        measurement: int = 0,
    ) -> None:
        """Replaces input `index` (0-3): its test `picture` (``"bars"``,
        ``"ramp"``, ``"box"``, ``"black"``), `standard` (625 or 525),
        whether a `signal` is connected, the phase of its first field and
        the signal measurement's value (0: total lines per frame)."""
        if picture not in _PICTURE_CODES:
            raise errors.SettingError(f"picture {picture!r}: one of {', '.join(PICTURES)}")
        if standard not in STANDARDS:
            raise errors.SettingError(f"standard {standard!r}: 625 or 525")
        for name, v, top in (("phase_us", phase_us, 2**32), ("measurement", measurement, 65536)):
            integer(name, v, 0, top - 1)
        raw = _c.SimInput(_PICTURE_CODES[picture], STANDARDS[standard], 1 if signal else 0, phase_us, measurement)
        self._call(f"setting input {index}", "sim_set_input", _index(index), C.byref(raw))

    def picture_file(self, index: int, path: "str | os.PathLike[str]", end: str = "loop") -> None:
        """Input `index` shows a picture file: a PNG (8- or 16-bit grey or
        RGB) or a YUV4MPEG2 video (Cmono, Cmono16, C444), centred without
        scaling. After a video's last frame: ``"loop"`` or ``"hold"``. The
        bridge reads the file, so relative paths are made absolute here."""
        if end not in _ENDS:
            raise errors.SettingError(f"end {end!r}: 'loop' or 'hold'")
        raw = os.fsencode(os.path.abspath(os.fspath(path)))
        if b"\0" in raw:
            raise errors.SettingError(f"picture file {path!r}: a path without NUL bytes")
        self._call(
            f"showing {os.fspath(path)} on input {index}", "sim_set_picture_file", _index(index), raw, _ENDS[end]
        )

    # -------------------------------------------------------------- time

    @property
    def now_ms(self) -> float:
        """The board's virtual time in milliseconds."""
        now = C.c_uint64()
        self._call("reading the virtual time", "sim_now_us", C.byref(now))
        return now.value / 1000.0

    def run(self, ms: float) -> None:
        """Runs virtual time forward by `ms` milliseconds (no stream may be
        running)."""
        self._call(f"running {ms} ms", "sim_run_us", _us("ms", ms, 0))

    def set_clock(self, mode: str) -> None:
        """``"virtual"`` (default): virtual time moves as fast as the stream
        needs, no frame is dropped; ``"real"``: it follows the wall clock,
        frames come at the video rate and are dropped when the client falls
        behind."""
        if mode not in _CLOCKS:
            raise errors.SettingError(f"clock {mode!r}: 'virtual' or 'real'")
        self._call(f"setting the clock to {mode}", "sim_set_clock", _CLOCKS[mode])

    # -------------------------------------------------------------- looking

    def register(self, reg: int) -> int:
        """The value register `reg` (0x40-0x58; 0x04, 0x0C, 0x10) was last
        written with."""
        integer("register", reg, 0, 0xFFFF, "0x40 to 0x58, 0x04, 0x0C or 0x10")
        value = C.c_uint32()
        self._call(f"reading register 0x{reg:02X}", "sim_register", reg, C.byref(value))
        return value.value

    def trace(self) -> str:
        """The board's trace: each export call the bridge made (name,
        arguments, result) and the accesses it made, one line each."""
        from .bridge import _text

        return _text(
            "reading the trace", lambda buf, n, need: self._call("reading the trace", "sim_trace_text", buf, n, need)
        )

    def clear_trace(self) -> None:
        self._call("clearing the trace", "sim_trace_clear")

    def check(self, frame) -> SimCheckResult:
        """`FrameView.check` for a frame view taken with `Stream.view` from
        a stream made with ``check=True``, inside its block."""
        view = getattr(frame, "_view", None)
        if view is None:
            raise errors.Error("only a held view (Stream.view) of a stream with check=True can be checked")
        return view.check()


def _fault_code(name: str) -> int:
    try:
        return FAULTS.index(name)
    except ValueError:
        raise errors.SettingError(f"fault {name!r}: one of {', '.join(FAULTS)}") from None


def _index(index: int) -> int:
    return integer("input", index, 0, 3, "0 to 3")

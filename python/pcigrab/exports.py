"""The driver's thirteen exports, called in the bridge on a board."""

from __future__ import annotations

import ctypes as C
from typing import Optional, Sequence, Union

import numpy as np

from . import _client as _c
from . import errors
from ._values import integer

__all__ = ["Exports", "EXPORTS"]

EXPORTS = (
    "InitImageBoard",
    "ExitImageBoard",
    "SetVideoParam",
    "SetCaptureParam",
    "SetTargetRect",
    "CaptureSingleTo",
    "GetCaptureStatus",
    "StopCapture",
    "CaptureSingleFrom",
    "TransferFrame",
    "GetSignalParam",
    "WaitSignalEvent",
    "FillOutLUT",
)


def _i32(name: str, value) -> int:
    v = integer(name, value, -(2**31), 2**32 - 1, "an integer that must fit 32 bits")
    # An unsigned 32-bit value goes as its bits, as C would pass it.
    return v - 2**32 if v >= 2**31 else v


def _writable_bytes(table) -> Optional[np.ndarray]:
    """The table's bytes as a flat writable uint8 view, or None."""
    if isinstance(table, bytearray):
        return np.frombuffer(table, dtype=np.uint8)
    if isinstance(table, np.ndarray) and table.dtype == np.uint8 and table.flags.writeable and table.flags.c_contiguous:
        return table.reshape(-1)
    return None


class Exports:
    """The thirteen exports by their names. Each runs in the bridge on the
    board's driver context exactly as a host would call it and returns the
    export's own result (1 success, 0 nothing done or timed out, -1 not
    supported, -2 refused; the parameter exports return the value before).
    Only a failure to reach the driver raises (`pcigrab.Error`). Values are
    32-bit: an unsigned one such as 0xFFFFFFFF is passed as its bits."""

    def __init__(self, board) -> None:
        self._board = board

    def _run(self, name: str, fn: str, *args) -> int:
        result = C.c_int32()
        self._board._call(name, fn, *args, C.byref(result))
        return result.value

    def InitImageBoard(self) -> int:
        """Opens the driver context (the bridge's BoardInfo): 1 when the
        driver gave one, 0 when it refused the board."""
        return self._run("InitImageBoard", "init_image_board")

    def ExitImageBoard(self) -> int:
        return self._run("ExitImageBoard", "exit_image_board")

    def SetVideoParam(self, code: int, value: int) -> int:
        return self._run(f"SetVideoParam({code}, {value})", "set_video_param", _i32("code", code), _i32("value", value))

    def SetCaptureParam(self, code: int, value: int) -> int:
        return self._run(
            f"SetCaptureParam({code}, {value})", "set_capture_param", _i32("code", code), _i32("value", value)
        )

    def SetTargetRect(self, target: int, rect: Optional[Sequence[int]]) -> int:
        """`rect` is (left, top, right, bottom), or None for a null rectangle."""
        raw = None
        if rect is not None:
            values = list(rect)
            if len(values) != 4:
                raise errors.SettingError(f"rect {rect!r}: four integers left, top, right, bottom, or None")
            raw = C.byref(_c.Rect(*(_i32("rect", v) for v in values)))
        return self._run(f"SetTargetRect({target}, {rect})", "set_target_rect", _i32("target", target), raw)

    def CaptureSingleTo(self, target: int, frame: int) -> int:
        return self._run(
            f"CaptureSingleTo({target}, {frame})", "capture_single_to", _i32("target", target), _i32("frame", frame)
        )

    def GetCaptureStatus(self) -> int:
        return self._run("GetCaptureStatus", "get_capture_status")

    def StopCapture(self) -> int:
        return self._run("StopCapture", "stop_capture")

    def CaptureSingleFrom(self, code: int, frame: int) -> int:
        return self._run(
            f"CaptureSingleFrom({code}, {frame})", "capture_single_from", _i32("code", code), _i32("frame", frame)
        )

    def TransferFrame(self, transfer_mode: int, target: int, frame: int) -> int:
        return self._run(
            f"TransferFrame({transfer_mode}, {target}, {frame})",
            "transfer_frame",
            _i32("transfer_mode", transfer_mode),
            _i32("target", target),
            _i32("frame", frame),
        )

    def GetSignalParam(self, code: int) -> int:
        return self._run(f"GetSignalParam({code})", "get_signal_param", _i32("code", code))

    def WaitSignalEvent(self, code: int, timeout_ms: int) -> int:
        """The wait runs in the bridge, on the virtual board in virtual time."""
        ms = integer("timeout_ms", timeout_ms, 0, 0xFFFFFFFF)
        return self._run(f"WaitSignalEvent({code}, {ms})", "wait_signal_event", _i32("code", code), ms)

    def FillOutLUT(self, table: Union[bytes, bytearray, memoryview, np.ndarray, None], start: int, count: int) -> int:
        """Loads entries start .. start + count - 1 of the output look-up
        table from `table`: three bytes (red, green, blue) an entry, at most
        256 entries (a ``uint8`` array of 256 x 3, or 768 bytes). A
        writable table (a ``bytearray`` or a writable ``uint8`` array) gets
        back the bytes the driver left in its buffer after the call: a
        read-back fills it from the board's table."""
        if table is None:
            data = b""
        elif isinstance(table, (bytes, bytearray, memoryview)):
            data = bytes(memoryview(table).cast("B"))
        else:
            data = np.ascontiguousarray(table, dtype=np.uint8).tobytes()
        if len(data) > 768:
            raise errors.SettingError(f"table of {len(data)} bytes: at most 256 entries of 3 bytes (768)")
        out = _writable_bytes(table)
        if out is not None and len(data) > 0:
            buffer = C.create_string_buffer(data, len(data))
            result = self._run(
                f"FillOutLUT(start={start}, count={count})",
                "fill_out_lut_buffer",
                buffer,
                len(data),
                _i32("start", start),
                _i32("count", count),
            )
            out[:] = np.frombuffer(buffer.raw[: len(data)], dtype=np.uint8)
            return result
        return self._run(
            f"FillOutLUT(start={start}, count={count})",
            "fill_out_lut",
            data if table is not None else None,
            len(data),
            _i32("start", start),
            _i32("count", count),
        )

"""Connections to a pcigrab bridge, the 32-bit process that runs the driver."""

from __future__ import annotations

import ctypes as C
import os
import threading
from typing import TYPE_CHECKING, List, Optional

from . import _client as _c
from . import errors
from ._values import milliseconds

if TYPE_CHECKING:
    from .board import Board

__all__ = ["Bridge", "BridgeInfo"]


class BridgeInfo:
    """What the bridge said of itself."""

    __slots__ = ("protocol_version", "pid", "private", "pointer_bits", "hosts", "driver_path")

    def __init__(self, raw: _c.BridgeInfo) -> None:
        self.protocol_version: int = raw.protocol_version
        self.pid: int = raw.bridge_pid
        self.private: bool = bool(raw.private_bridge)
        self.pointer_bits: int = raw.pointer_bits
        self.hosts: List[str] = [h for h in raw.host.decode("utf-8", "replace").split(",") if h]
        self.driver_path: str = raw.driver_path.decode("utf-8", "replace")

    def __repr__(self) -> str:
        return (
            f"BridgeInfo(pid={self.pid}, private={self.private}, protocol_version={self.protocol_version}, "
            f"hosts={self.hosts}, driver_path={self.driver_path!r})"
        )


def _path(p: "Optional[str | os.PathLike[str]]") -> Optional[bytes]:
    return None if p is None else os.fsencode(p)


class Bridge:
    """A connection to a bridge. ``Bridge()`` starts a private bridge for
    this connection, which ends when the connection is closed;
    ``Bridge.attach()`` connects to one that is running already
    (``pcigrab-bridge --serve``). Use it as a context manager, or call
    `close`.

    A connection is safe to share between threads: calls on it and on its
    boards take turns."""

    def __init__(
        self,
        *,
        bridge_path: "Optional[str | os.PathLike[str]]" = None,
        driver_dir: "Optional[str | os.PathLike[str]]" = None,
        trace_dir: "Optional[str | os.PathLike[str]]" = None,
        start_timeout: float = 10.0,
        _handle: Optional[int] = None,
    ) -> None:
        self._lock = threading.RLock()
        self._boards: list = []
        if _handle is not None:
            self._handle: Optional[int] = _handle
            return
        # The strings must live until the call returns.
        self._strings = [_path(bridge_path), _path(driver_dir), _path(trace_dir)]
        options = _c.StartOptions(*self._strings, milliseconds("start_timeout", start_timeout))
        handle = C.c_void_p()
        _c.call("starting the bridge", "start", C.byref(options), C.byref(handle))
        self._handle = handle.value

    @classmethod
    def attach(cls, address: "Optional[str | os.PathLike[str]]" = None) -> "Bridge":
        """Connects to a running bridge at `address` (a socket path on Linux,
        a pipe name on Windows); None takes ``$PCIGRAB_BRIDGE_ADDRESS``,
        then `default_address()`."""
        handle = C.c_void_p()
        _c.call(f"attaching to the bridge at {address or 'the default address'}", "attach", _path(address),
                C.byref(handle))  # fmt: skip
        return cls(_handle=handle.value)

    @staticmethod
    def default_address() -> str:
        """The address of this user's shared bridge."""
        return _text(
            "the default address", lambda buf, n, need: _c.call("the default address", "default_address", buf, n, need)
        )

    # -------------------------------------------------------------- life

    def close(self) -> None:
        """Closes the boards still open and the connection; a private bridge
        ends. Closing twice does nothing."""
        with self._lock:
            for board in list(self._boards):
                board.close()
            if self._handle is not None:
                _c.void("close", self._handle)
                self._handle = None

    def __enter__(self) -> "Bridge":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    @property
    def closed(self) -> bool:
        return self._handle is None

    def _h(self) -> int:
        if self._handle is None:
            raise errors.Error("the connection to the bridge is closed")
        return self._handle

    # -------------------------------------------------------------- queries

    @property
    def info(self) -> BridgeInfo:
        """The bridge's process id, protocol version, host back ends and
        driver."""
        raw = _c.BridgeInfo()
        with self._lock:
            _c.call("asking the bridge about itself", "bridge", self._h(), C.byref(raw))
        return BridgeInfo(raw)

    def set_call_timeout(self, seconds: float) -> None:
        """The longest any call waits for the bridge's answer (default 10 s).
        A call that takes longer raises `Timeout`, and the connection is
        then unusable."""
        with self._lock:
            _c.call(
                "setting the call time-out", "set_call_timeout", self._h(), milliseconds("call time-out", seconds, 1)
            )

    def picture_pixel(self, picture: str, standard: int, frame: int, field: int, x: int, y: int) -> tuple:
        """One pixel (red, green, blue) of a test picture as the virtual host
        draws it, before the level controls: the reference that
        `pcigrab.testpicture` computes in numpy."""
        from .testpicture import PICTURES

        if picture not in PICTURES:
            raise errors.SettingError(f"picture {picture!r}: one of {', '.join(PICTURES)}")
        if standard not in (625, 525):
            raise errors.SettingError(f"standard {standard!r}: 625 or 525")
        rgb = (C.c_uint8 * 3)()
        with self._lock:
            _c.call("a pixel of the test picture", "sim_picture_pixel", self._h(), PICTURES.index(picture),
                    0 if standard == 625 else 1, frame, field, x, y, rgb)  # fmt: skip
        return tuple(rgb)

    def boards(self) -> List[str]:
        """The names of the boards the bridge can open ("sim:1030", ...)."""
        with self._lock:
            h = self._h()
            text = _text(
                "listing the boards", lambda buf, n, need: _c.call("listing the boards", "list_boards", h, buf, n, need)
            )
        return [line for line in text.split("\n") if line]

    def open(self, name: str = "sim:1030", *, init: bool = True, **settings) -> "Board":
        """Takes the board `name` for this connection and, with `init`,
        opens its driver context (``InitImageBoard``). Keyword arguments are
        settings (see `Board`); a refused one raises `SettingError` and the
        board is closed again."""
        from .board import Board

        if not isinstance(name, str) or "\0" in name:
            raise errors.SettingError(f"board name {name!r}: a string such as 'sim:1030'")
        handle = C.c_void_p()
        with self._lock:
            _c.call(f"opening board {name}", "open", self._h(), name.encode("utf-8"), C.byref(handle))
        board = Board(self, handle.value, name)
        self._boards.append(board)
        try:
            if init:
                board._init()
            if settings:
                board.configure(**settings)
        except BaseException:
            board.close()
            raise
        return board

    def _forget(self, board) -> None:
        try:
            self._boards.remove(board)
        except ValueError:
            pass


def _text(what: str, fill) -> str:
    """A string from a C call that fills a buffer and says the length it
    needs: asked for the length first, then filled."""
    need = C.c_size_t(0)
    size = 4096
    for _ in range(4):
        buf = C.create_string_buffer(size)
        fill(buf, size, C.byref(need))
        if need.value < size:
            return buf.value.decode("utf-8", "replace")
        # Room for what came since (a running stream's trace grows).
        size = need.value + need.value // 4 + 65536
    raise errors.Error(f"{what}: the text kept growing")

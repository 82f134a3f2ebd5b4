"""pcigrab: frame-grabber boards, real or virtual, from 64-bit Python.

The driver of the boards is a 32-bit library; this package reaches it
through ``pcigrab-bridge``, a 32-bit process that runs the driver, and the
64-bit client library ``libpcigrab_client``. Frames come as numpy arrays::

    import pcigrab

    with pcigrab.open("sim:1030", pixel_format="rgb32") as board:
        frame = board.grab()                # 576 x 768 x 4 uint8: blue, green, red, 0
        for frame in board.stream(count=25):
            print(frame.sequence, frame.time)

`open` starts a private bridge for the board, which ends when the board is
closed; `Bridge` makes a connection that several boards share, or attaches
to a running bridge. Errors are `Error` and its subclasses.
"""

from __future__ import annotations

from typing import Any, List, Optional

from .board import Board, FrameView, Stream, StreamStats
from ._client import LibraryNotFound
from .bridge import Bridge, BridgeInfo
from .errors import BoardBusy, BoardNotFound, BridgeError, Error, SettingError, Timeout
from .exports import EXPORTS, Exports
from .formats import FAULTS, PIXEL_FORMATS, PixelFormat
from .frame import Frame, FrameFault
from .records import BoardInfo, Rect, TargetBlock, TransferBlock
from .sim import Sim, SimCheckResult
from . import testpicture

__version__ = "0.1.0"

__all__ = [
    "boards", "open", "Bridge", "BridgeInfo", "Board", "Stream", "FrameView", "StreamStats", "Frame",
    "FrameFault", "Exports", "EXPORTS", "Sim", "SimCheckResult", "BoardInfo", "Rect", "TargetBlock",
    "TransferBlock", "PixelFormat", "PIXEL_FORMATS", "FAULTS", "Error", "SettingError", "BridgeError",
    "Timeout", "BoardBusy", "BoardNotFound", "LibraryNotFound", "testpicture",
]  # fmt: skip


def boards(bridge: Optional[Bridge] = None) -> List[str]:
    """The names of the boards a bridge can open ("sim:1030", ...). Without
    `bridge`, a private bridge is started for the question and ended."""
    if bridge is not None:
        return bridge.boards()
    with Bridge() as b:
        return b.boards()


def open(name: str = "sim:1030", *, bridge: Optional[Bridge] = None, init: bool = True, **settings: Any) -> Board:
    """Opens board `name` and returns it, for a `with` block that closes it.

    Without `bridge` the board gets a private bridge of its own, which ends
    when the board is closed. `init` opens the driver context
    (``InitImageBoard``) at once; a register-level host passes False and
    calls ``board.exports.InitImageBoard()`` itself. Keyword arguments are
    the board's settings (`Board`): input, standard, pixel_format, window,
    rect, scan_mode."""
    if bridge is not None:
        return bridge.open(name, init=init, **settings)
    own = Bridge()
    try:
        board = own.open(name, init=init, **settings)
    except BaseException:
        own.close()
        raise
    board._owns_bridge = True
    return board

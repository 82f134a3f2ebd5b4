"""The exceptions of pcigrab.

Every failed call raises a subclass of `Error` whose message is the one the
client library left for the call, prefixed with what was asked. The subclass
says what kind of failure it was:

- `SettingError` (also a `ValueError`): the driver or the board refused a
  value; nothing was changed.
- `BridgeError`: the bridge process is gone or cannot be reached; the board
  is lost, open it again.
- `Timeout` (also the built-in `TimeoutError`): nothing came within the time
  given.
- `BoardBusy`: the board belongs to another client.
- `BoardNotFound` (also a `LookupError`): no board of that name.
"""

from __future__ import annotations

__all__ = ["Error", "SettingError", "BridgeError", "Timeout", "BoardBusy", "BoardNotFound"]


class Error(Exception):
    """A call of pcigrab failed. `status` is the client library's status
    code (0 when the failure was found in Python), `call` what was asked."""

    def __init__(self, message: str, *, status: int = 0, call: str = "") -> None:
        super().__init__(message)
        self.status = status
        self.call = call


class SettingError(Error, ValueError):
    """A setting or argument that the driver, the board or pcigrab refused.
    The board is as it was before the call."""


class BridgeError(Error):
    """The bridge is dead or unreachable: every further call on its boards
    fails the same way."""


class Timeout(Error, TimeoutError):
    """Nothing arrived within the time-out."""


class BoardBusy(Error):
    """The board is open in another client of the bridge."""


class BoardNotFound(Error, LookupError):
    """No board of that name on the bridge."""

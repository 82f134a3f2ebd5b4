"""A bridge that dies: every call ends, at once, with BridgeError."""

from __future__ import annotations

import os
import signal
import time

import pytest

import pcigrab


@pytest.mark.parametrize("way", ["copies", "views"])
def test_a_bridge_killed_during_a_stream_raises_within_a_second(way):
    with pcigrab.open("sim:1030", pixel_format="rgb32") as board:
        pid = board.bridge.info.pid
        with board.stream(timeout=30.0) as stream:
            stream.next()
            os.kill(pid, signal.SIGKILL)
            killed = time.monotonic()
            with pytest.raises(pcigrab.BridgeError) as gone:
                # Frames already in the ring may still come; the call that
                # needs the bridge must fail, long before the 30 s time-out.
                for _ in range(1000):
                    if way == "copies":
                        stream.next()
                    else:
                        with stream.view():
                            pass
            took = time.monotonic() - killed
        assert took < 1.0, f"the dead bridge was seen after {took:.3f} s"
        assert gone.value.status != 0 and str(gone.value)
        # Everything after says the same, also at once.
        for call in (lambda: board.grab(timeout=30.0), lambda: board.info, lambda: board.exports.GetCaptureStatus()):
            start = time.monotonic()
            with pytest.raises(pcigrab.BridgeError):
                call()
            assert time.monotonic() - start < 1.0
    # Closing a board of a dead bridge is not an error (the with block ended).


def test_a_bridge_killed_while_idle_fails_the_next_call():
    board = pcigrab.open("sim:1030")
    try:
        os.kill(board.bridge.info.pid, signal.SIGKILL)
        start = time.monotonic()
        with pytest.raises(pcigrab.BridgeError):
            board.grab(timeout=30.0)
        assert time.monotonic() - start < 1.0
    finally:
        board.close()
    assert board.closed

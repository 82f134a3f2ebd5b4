"""Errors: names, busy boards, closed handles, time-outs."""

from __future__ import annotations

import pytest

import pcigrab


def test_the_hierarchy():
    assert issubclass(pcigrab.SettingError, (pcigrab.Error, ValueError))
    assert issubclass(pcigrab.Timeout, (pcigrab.Error, TimeoutError))
    assert issubclass(pcigrab.BoardNotFound, (pcigrab.Error, LookupError))
    for cls in (pcigrab.BridgeError, pcigrab.BoardBusy):
        assert issubclass(cls, pcigrab.Error)


def test_boards_lists_the_virtual_boards(bridge):
    names = pcigrab.boards(bridge)
    assert "sim:1030" in names and "sim:1010" in names
    assert pcigrab.boards() == names  # with a bridge of its own


@pytest.mark.parametrize("name", ["sim:9999", "nohost:1", "sim:1030:7", ""])
def test_an_unknown_board(bridge, name):
    with pytest.raises(pcigrab.Error, match="opening board"):
        bridge.open(name)


def test_a_board_taken_twice_is_refused_until_given_back(bridge):
    board = bridge.open("sim:1030")
    with pytest.raises(pcigrab.BoardBusy, match="sim:1030"):
        bridge.open("sim:1030")
    board.close()
    bridge.open("sim:1030").close()  # free again


def test_a_closed_board_says_so(bridge):
    board = bridge.open("sim:1030")
    board.close()
    board.close()
    with pytest.raises(pcigrab.Error, match="closed"):
        board.grab()


def test_a_frame_that_does_not_come_times_out(open_board):
    import time

    board = open_board("sim:1022", pixel_format="grey8")
    board.sim.fault("no-signal")
    start = time.monotonic()
    with pytest.raises(pcigrab.Timeout):
        board.grab(timeout=0.3)
    assert time.monotonic() - start < 3.0


def test_a_second_stream_is_refused(open_board):
    board = open_board()
    with board.stream():
        with pytest.raises(pcigrab.Error, match="runs already"):
            board.stream()

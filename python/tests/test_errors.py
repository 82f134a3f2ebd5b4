"""Errors: names, busy boards, closed handles, time-outs."""

from __future__ import annotations

import time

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


def test_a_frame_that_does_not_come_times_out_in_real_time(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    board.sim.set_clock("real")
    board.sim.fault("no-signal")
    start = time.monotonic()
    with pytest.raises(pcigrab.Timeout, match="300 ms"):
        board.grab(timeout=0.3)
    assert 0.29 < time.monotonic() - start < 2.0


def test_a_board_that_stops_in_virtual_time_ends_its_stream_at_once(open_board):
    # In virtual time the board's two silent seconds pass at once: the
    # stream ends and says so, instead of waiting out the time-out.
    board = open_board("sim:1022", pixel_format="grey8")
    board.sim.fault("no-signal")
    start = time.monotonic()
    with pytest.raises(pcigrab.Error, match="ended"):
        board.grab(timeout=30.0)
    assert time.monotonic() - start < 2.0


def test_a_second_stream_is_refused(open_board):
    board = open_board()
    with board.stream():
        with pytest.raises(pcigrab.Error, match="runs already"):
            board.stream()


@pytest.fixture
def shared_bridge(tmp_path):
    """A bridge serving several clients at a socket of the test's own, ended
    with SIGTERM at the end (which it must survive cleanly)."""
    import os
    import signal
    import subprocess

    folder = tmp_path / "bridge"
    folder.mkdir(mode=0o700)
    address = folder / "bridge.sock"
    server = subprocess.Popen([os.environ["PCIGRAB_BRIDGE"], "--serve", "--address", str(address)])
    try:
        deadline = time.monotonic() + 10
        while not address.exists():
            assert server.poll() is None, f"the bridge ended with {server.returncode} before serving"
            assert time.monotonic() < deadline, "the bridge did not serve within 10 s"
            time.sleep(0.01)
        yield str(address)
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            status = server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            raise
    assert status == 0, f"the shared bridge ended with status {status}"


def test_a_second_client_is_refused_a_board_the_first_holds(shared_bridge):
    with pcigrab.Bridge.attach(shared_bridge) as first, pcigrab.Bridge.attach(shared_bridge) as second:
        assert not first.info.private and first.info.pid == second.info.pid
        board = first.open("sim:1030", pixel_format="rgb32")
        with pytest.raises(pcigrab.BoardBusy, match="sim:1030"):
            second.open("sim:1030")
        with second.open("sim:1030:1", pixel_format="rgb32") as other:  # another unit is free
            assert other.grab().shape == board.grab().shape
        board.close()
        second.open("sim:1030").close()  # given back, the board goes to the next client

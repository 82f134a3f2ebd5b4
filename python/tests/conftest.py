"""Fixtures of the Python package's tests.

The tests run against the client library and the bridge of a build tree:
PCIGRAB_CLIENT_LIBRARY names the client library and PCIGRAB_BRIDGE the
bridge program (scripts/test-python sets both). Every test that opens a
board checks at its end that the board's bridge is still alive, so a bridge
that crashed fails the test that made it crash."""

from __future__ import annotations

import os

import pytest

import pcigrab


def _process_state(pid: int) -> str:
    """The state letter of a process ("Z" for one that has ended and not yet
    been reaped), or "" when there is none."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0].decode()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return ""


def bridge_alive(pid: int) -> bool:
    return _process_state(pid) not in ("", "Z", "X")


@pytest.fixture
def bridge():
    """A private bridge for the test, checked to be alive at the end."""
    with pcigrab.Bridge() as b:
        pid = b.info.pid
        yield b
        assert bridge_alive(pid), f"the bridge (pid {pid}) died during the test"


@pytest.fixture
def open_board(bridge):
    """open_board(name, **settings): a board of the test's bridge, closed at
    the end."""
    boards = []

    def make(name: str = "sim:1030", **settings):
        board = bridge.open(name, **settings)
        boards.append(board)
        return board

    yield make
    for b in boards:
        b.close()
    pid = bridge.info.pid
    assert bridge_alive(pid), f"the bridge (pid {pid}) died when the test's boards were closed"


def pytest_report_header(config):
    return [
        f"pcigrab client library: {os.environ.get('PCIGRAB_CLIENT_LIBRARY', '(system search)')}",
        f"pcigrab bridge: {os.environ.get('PCIGRAB_BRIDGE', '(the client library default)')}",
    ]

"""The thirteen exports by name, BoardInfo by field, the trace."""

from __future__ import annotations

import numpy as np
import pytest

import pcigrab


def test_every_export_is_there_by_its_name():
    assert set(pcigrab.EXPORTS) == {n for n in dir(pcigrab.Exports) if n[0].isupper()}
    assert len(pcigrab.EXPORTS) == 13


def test_a_register_level_session(bridge):
    """A host's own sequence of exports, as it would run in-process."""
    with bridge.open("sim:1060", init=False) as board:
        ex = board.exports
        assert ex.InitImageBoard() == 1
        board.sim.clear_trace()  # the open's table load is long; the rest is looked at
        assert ex.SetVideoParam(7, -1) == 0  # a query: the 625-line standard
        assert ex.SetVideoParam(7, 1) == 0  # set 525; the value before comes back
        assert ex.SetVideoParam(7, -1) == 1
        assert board.field("videoParam[7]") == 1
        assert ex.SetTargetRect(1, (0, 0, 320, 240)) == 1
        assert ex.SetCaptureParam(10, 1) >= 0
        assert ex.CaptureSingleTo(1, 0) == 1
        assert ex.GetCaptureStatus() == 1  # under way
        board.sim.run(100)  # virtual time: the frame's two fields come in
        assert ex.GetCaptureStatus() == 0
        trace = board.sim.trace()
        for call in ("SetVideoParam(7, 1)", "SetTargetRect", "CaptureSingleTo(1, 0)", "GetCaptureStatus"):
            assert call in trace
        assert "write 0x" in trace  # register traffic under the calls
        assert ex.StopCapture() >= 0
        inverted = np.repeat(np.arange(256, dtype=np.uint8), 3).reshape(256, 3)[::-1]
        assert ex.FillOutLUT(inverted, 0, 256) == 1
        assert ex.GetSignalParam(1) >= 0
        assert ex.WaitSignalEvent(1, 100) in (0, 1)
        assert ex.ExitImageBoard() == 1


@pytest.mark.parametrize("kind", ["ndarray", "bytearray"])
def test_a_lut_read_back_fills_a_writable_table(bridge, kind):
    """A negative count reads the table back into the caller's buffer."""
    with bridge.open("sim:1040", init=False) as board:
        ex = board.exports
        assert ex.InitImageBoard() == 1
        identity = np.repeat(np.arange(256, dtype=np.uint8), 3)
        blank = np.zeros(768, dtype=np.uint8) if kind == "ndarray" else bytearray(768)
        assert ex.FillOutLUT(blank, 0, -256) == 1
        assert np.array_equal(np.asarray(blank, dtype=np.uint8), identity)  # the table loaded at open
        inverted = identity[::-1].copy()
        assert ex.FillOutLUT(inverted, 0, 256) == 1
        back = np.zeros((256, 3), dtype=np.uint8)
        assert ex.FillOutLUT(back, 0, -256) == 1
        assert np.array_equal(back.reshape(-1), inverted)
        assert ex.FillOutLUT(bytes(768), 0, -256) == 1  # a table that cannot be written is left alone


def test_boardinfo_by_name_and_as_a_record(open_board):
    board = open_board("sim:1030")
    info = board.info
    assert isinstance(info, pcigrab.BoardInfo)
    assert info.boardType == 1030 == board.field("boardType")
    assert info.bufferTarget.pitch == board.field("bufferTarget.pitch") > 0
    assert list(info.sourceRect) == [board.field(f"sourceRect.{n}") for n in ("left", "top", "right", "bottom")]
    assert info.transfer != 0  # the 32-bit address in the bridge
    # Written back field by field: only what changed.
    info.captureParam[20] = 1234
    info.extSync = 3
    board.write_info(info)
    assert board.field("captureParam[20]") == 1234 and board.info.extSync == 3


@pytest.mark.parametrize(
    "name, value, error",
    [
        ("transfer", 0, pcigrab.Error),  # the bridge's own pointer
        ("noSuchField", 1, pcigrab.Error),
        ("frameTimeMs", 1 << 40, pcigrab.SettingError),  # does not fit 16 bits
        ("frameTimeMs", 1.5, pcigrab.SettingError),
    ],
)
def test_field_writes_that_are_refused(open_board, name, value, error):
    board = open_board("sim:1030")
    before = bytes(board.info)
    with pytest.raises(error):
        board.set_field(name, value)
    assert bytes(board.info) == before


def test_export_arguments_must_fit_32_bits(open_board):
    board = open_board()
    with pytest.raises(pcigrab.SettingError, match="32 bits"):
        board.exports.SetVideoParam(7, 1 << 33)
    assert board.exports.SetVideoParam(0xFFFF0007, -1) == 0  # high half ignored by the driver

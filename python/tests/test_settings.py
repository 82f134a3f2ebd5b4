"""Settings: keyword arguments and properties; a refused one raises with the
driver's reason and changes nothing."""

from __future__ import annotations

import numpy as np
import pytest

import pcigrab
from picture_check import assert_test_picture

# What a refused setting must leave as it was: every parameter slot, the
# source window and both targets of the record.
SETTING_FIELDS = ("videoParam", "captureParam", "sourceRect", "bufferTarget", "screenTarget")
FULL = (0, 0, 768, 576)


def settings_of(board) -> dict:
    fields = board.info.fields()
    return {name: fields[name] for name in SETTING_FIELDS}


def test_settings_as_keywords_and_as_properties(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    assert board.pixel_format == "grey8" and board.standard == 625 and board.scan_mode == "frame"
    board.pixel_format = "rgb24"
    board.window = (64, 48, 704, 528)
    assert board.pixel_format == "rgb24" and board.window == (64, 48, 704, 528)
    frame = board.grab()
    assert frame.shape == (480, 640, 3)
    assert_test_picture(frame, "bars", (64, 48, 704, 528))
    board.configure(pixel_format=4, window=None)  # a driver code is taken too
    assert board.pixel_format == "rgb32" and board.grab().shape == (576, 768, 4)


@pytest.mark.parametrize(
    "board_name, start, setting, value, picture_window",
    [
        ("sim:1060", "grey8", "pixel_format", "rgb32", FULL),  # a board without colour formats
        # family A has none either; its window starts 3 pixels left of the
        # picture, in blanking
        ("sim:1010", "grey8", "pixel_format", "rgb24", (-3, 0, 765, 576)),
        ("sim:1022", "grey8", "pixel_format", "grey10", FULL),  # nor ten bits
        ("sim:3012", "rgb24", "pixel_format", "grey8", FULL),  # colour only
    ],
)
def test_a_setting_the_driver_refuses_raises_and_changes_nothing(
    open_board, board_name, start, setting, value, picture_window
):
    board = open_board(board_name, pixel_format=start)
    before_settings = dict(board._settings)
    before = settings_of(board)
    with pytest.raises(pcigrab.SettingError) as refused:
        setattr(board, setting, value)
    assert isinstance(refused.value, ValueError)
    assert refused.value.status != 0  # the client's refusal, not a check of ours
    message = str(refused.value)
    assert board_name in message and message.split(": ", 1)[1]  # says which board and why
    assert getattr(board, setting) == before_settings[setting]
    assert settings_of(board) == before
    frame = board.grab()  # and the board captures as before
    assert frame.pixel_format == start and frame.dtype == np.uint8
    assert_test_picture(frame, "bars", picture_window)


@pytest.mark.parametrize(
    "setting, value",
    [
        ("standard", 600),
        ("pixel_format", "yuv"),
        ("pixel_format", 99),
        ("scan_mode", "progressive"),
        ("input", 4),
        ("input", "1"),
        ("window", (0, 0, 10)),
        ("window", (0, 0, 10.5, 20)),
        ("rect", "0,0,10,10"),
        ("window", (100, 0, 50, 10)),  # no pixels
        ("rect", (0, 0, 5000, 100)),  # past the frame's line
        ("rect", (0, 0, 100, 5000)),  # past its last line
        ("rect", (-4, 0, 100, 100)),  # before its first pixel
    ],
)
def test_a_value_of_the_wrong_kind_is_refused_before_the_board_sees_it(open_board, setting, value):
    board = open_board("sim:1030")
    before = bytes(board.info)
    with pytest.raises(pcigrab.SettingError, match=setting.replace("_", " ")) as refused:
        setattr(board, setting, value)
    assert refused.value.status == 0  # found in Python: the bridge was not asked
    assert bytes(board.info) == before


def test_a_refused_keyword_at_open_closes_the_board_again(bridge):
    with pytest.raises(pcigrab.SettingError):
        bridge.open("sim:1060", pixel_format="rgb32")
    # The board was given back: it opens again.
    with bridge.open("sim:1060") as board:
        assert board.info.boardType == 1060


def test_an_unknown_setting_is_a_type_error(open_board):
    board = open_board()
    with pytest.raises(TypeError, match="unknown setting 'colour'"):
        board.configure(colour="red")


def test_settings_cannot_change_under_a_running_stream(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    with board.stream():
        with pytest.raises(pcigrab.Error, match="while a stream runs"):
            board.pixel_format = "rgb24"
    board.pixel_format = "rgb24"


@pytest.mark.parametrize("board_name", ["sim:1012", "sim:3012"])
def test_an_input_the_board_type_lacks_is_refused_before_a_write(open_board, board_name):
    """The driver takes input 2 on a one-input 1012 (it has no selection to
    write), so the settings say plainly that the board has no such input,
    and neither Python nor the bridge writes a register first."""
    board = open_board(board_name)
    before = settings_of(board)
    board.sim.clear_trace()
    with pytest.raises(pcigrab.SettingError, match="has no input 2: a type .* board has input 0 only"):
        board.input = 2
    assert "write 0x" not in board.sim.trace()
    with pytest.raises(pcigrab.SettingError, match=f"{board_name} has no input 1"):
        # The bridge holds a stream to the same rule on its own.
        board._start(dict(board._settings, input=1), ring_frames=2, check=False)
    assert "write 0x" not in board.sim.trace()
    assert settings_of(board) == before and board.input == 0
    board.input = 0  # the one it has is taken
    assert board.grab().shape[0] > 0

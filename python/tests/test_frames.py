"""Frames of every pixel format: shape, dtype and every pixel against the
test picture, one grabbed frame and a stream of them."""

from __future__ import annotations

import numpy as np
import pytest

import pcigrab
from picture_check import assert_test_picture

FULL_625 = (0, 0, 768, 576)

FORMATS = [
    # board, format, dtype, shape after (lines, pixels). A 1030 writes ten
    # bits where a continuous acquisition asks for eight: grey8 on a 1022.
    ("sim:1022", "grey8", np.uint8, ()),
    ("sim:1030", "grey10", np.uint16, ()),
    ("sim:1030", "rgb24", np.uint8, (3,)),
    ("sim:1030", "rgb32", np.uint8, (4,)),
]


@pytest.mark.parametrize("board_name, fmt, dtype, channels", FORMATS)
def test_grab_gives_the_test_picture_in_each_format(open_board, board_name, fmt, dtype, channels):
    board = open_board(board_name, pixel_format=fmt)
    frame = board.grab()
    assert isinstance(frame, pcigrab.Frame)
    assert frame.dtype == dtype and frame.shape == (576, 768) + channels
    assert frame.pixel_format == fmt and frame.fields == 2 and frame.faults == 0
    assert_test_picture(frame, "bars", FULL_625)
    if fmt == "grey10":
        assert frame.max() <= 1023 and frame.max() > 255  # ten bits, not eight widened by a byte
    if fmt == "rgb32":
        assert not frame[..., 3].any()  # the fourth byte is 0


@pytest.mark.parametrize(
    "board_name, settings, picture, window, standard",
    [
        # a window off the origin, odd in both directions
        ("sim:1030", dict(pixel_format="rgb24", window=(40, 22, 360, 262)), "bars", (40, 22, 360, 262), 625),
        # 525 lines, the ramp on input 1; the window the board opens with is
        # wider than the 640 active pixels, and the rest is blanking
        ("sim:1022", dict(pixel_format="rgb32", standard=525, input=1), "ramp", (0, 0, 672, 480), 525),
        # one field of each frame
        ("sim:1022", dict(pixel_format="grey8", scan_mode="field", window=(0, 0, 768, 288)), "bars",
         (0, 0, 768, 288), 625),
    ],
)  # fmt: skip
def test_settings_shape_the_frame(open_board, board_name, settings, picture, window, standard):
    board = open_board(board_name, **settings)
    if standard == 525:
        board.sim.set_input(1, picture, standard=525)
    frame = board.grab()
    left, top, right, bottom = window
    assert frame.shape[:2] == (bottom - top, right - left)
    assert_test_picture(frame, picture, window, standard=standard)


@pytest.mark.parametrize("fmt", ["grey10", "rgb32"])
def test_a_stream_delivers_every_frame_in_order_and_right(open_board, fmt):
    board = open_board("sim:1030", pixel_format=fmt, input=2)  # the moving box: each frame differs
    frames = []
    with board.stream(count=12, check=True) as stream:
        for frame in stream:
            assert_test_picture(frame, "box", FULL_625)
            frames.append(frame)
        stats = stream.stats
    assert [f.sequence for f in frames] == list(range(12))
    videos = [f.video_frame for f in frames]
    assert videos == list(range(videos[0], videos[0] + 12))  # the box moved one frame each time
    # 25 frames a second of virtual time: each frame's time is the end of
    # its last field on the board's clock, a frame period after the last.
    times_us = [round(f.time * 1e6) for f in frames]
    assert [b - a for a, b in zip(times_us, times_us[1:])] == [40000] * 11
    assert stats.dropped == 0 and stats.faulty == 0 and stats.delivered >= 12
    assert not stream.running


def test_the_bridge_check_agrees_on_every_held_frame(open_board):
    board = open_board("sim:1030", pixel_format="rgb24", window=(100, 50, 420, 290))
    with board.stream(check=True, ring_frames=3) as stream:
        for _ in range(100):
            with stream.view() as frame:
                check = board.sim.check(frame)
                assert check.good, check
                assert_test_picture(frame, "bars", (100, 50, 420, 290))


def test_a_copy_outlives_its_stream(open_board):
    board = open_board("sim:1022", pixel_format="grey8", input=2)
    with board.stream(count=2) as stream:
        first, second = list(stream)
    # Both copies hold their own frames after the ring is gone.
    assert first.video_frame + 1 == second.video_frame
    assert_test_picture(first, "box", FULL_625)
    assert_test_picture(second, "box", FULL_625)
    assert first.flags.owndata or first.base is not None and first.base.flags.owndata
    assert first.flags.writeable


def test_a_format_the_board_does_not_write_is_not_passed_off(open_board):
    # In a continuous acquisition a 1030 writes ten bits where eight are
    # asked for.
    board = open_board("sim:1030", pixel_format="grey8")
    with pytest.raises(pcigrab.Error, match="wrote grey10 pixels where grey8 was asked"):
        board.grab()


def test_two_threads_stream_two_boards_of_one_bridge(bridge):
    import threading

    results, failures = {}, []

    def take(name: str, fmt: str) -> None:
        try:
            with bridge.open(name, pixel_format=fmt, input=2) as board:
                frames = list(board.stream(count=15))
            for f in frames:
                assert_test_picture(f, "box", FULL_625)
            results[name] = [f.sequence for f in frames]
        except BaseException as e:  # reported by the main thread
            failures.append(e)

    threads = [threading.Thread(target=take, args=a) for a in (("sim:1030", "rgb32"), ("sim:1022", "grey8"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads), "a thread did not finish within 60 s"
    assert not failures, failures
    assert results == {"sim:1030": list(range(15)), "sim:1022": list(range(15))}

"""The virtual board's controls through the bridge."""

from __future__ import annotations

import numpy as np
import pytest

import pcigrab
from picture_check import assert_test_picture


def test_an_input_changed_to_another_picture(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    board.sim.set_input(0, "ramp")
    assert_test_picture(board.grab(), "ramp", (0, 0, 768, 576))
    board.sim.set_input(0, "box", standard=625)
    assert_test_picture(board.grab(), "box", (0, 0, 768, 576))


def test_no_signal_from_a_time_on_stops_the_frames(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    start = board.sim.now_ms
    board.sim.fault("no-signal", at_ms=start + 100)
    with board.stream(timeout=1.0) as stream:
        good = []
        with pytest.raises(pcigrab.Error, match="faults on: no-signal"):
            for _ in range(50):
                frame = stream.next()
                if frame.faults:
                    break
                good.append(frame)
        assert good and all(f.time * 1000 <= start + 100 + 40 for f in good)
        stats = stream.stats
        assert (stats.ended, stats.faults) == ("no-frames", ["no-signal"]), stats.reason


def test_a_stream_whose_acquisition_was_stopped_says_so(open_board):
    board = open_board("sim:1030")
    with board.stream(timeout=1.0) as stream:
        stream.next()
        assert stream.stats.ended is None and stream.stats.reason == ""
        board.exports.StopCapture()  # under the stream's feet
        with pytest.raises(pcigrab.Error, match="acquisition has ended"):
            for _ in range(50):
                stream.next()
        stats = stream.stats
        assert (stats.ended, stats.faults) == ("capture-ended", []), stats.reason


def test_virtual_time_runs_when_asked(open_board):
    board = open_board()
    t0 = board.sim.now_ms
    board.sim.run(250)
    assert board.sim.now_ms == pytest.approx(t0 + 250, abs=0.01)


def test_a_picture_file_on_an_input(open_board, tmp_path):
    # A YUV4MPEG2 grey video of two frames, 64 x 32: a gradient and its inverse.
    img = (np.arange(64, dtype=np.uint8)[None, :] * 4 + np.arange(32, dtype=np.uint8)[:, None]).astype(np.uint8)
    path = tmp_path / "two frames.y4m"
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W64 H32 F25:1 Ip A1:1 Cmono\n")
        for frame in (img, 255 - img):
            f.write(b"FRAME\n" + frame.tobytes())
    board = open_board("sim:1022", pixel_format="grey8")
    board.sim.picture_file(0, path, end="hold")
    first = board.grab()
    # Centred without scaling: rows 272..303, columns 352..415 of 576 x 768.
    assert np.array_equal(first[272:304, 352:416], img)
    assert not first[:272].any() and not first[:, :352].any()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.fault("no-such-fault"), "fault"),
        (lambda s: s.fault("no-signal", at_ms=100, until_ms=50), "after"),
        (lambda s: s.set_input(4, "bars"), "input"),
        (lambda s: s.set_input(0, "stripes"), "picture"),
        (lambda s: s.set_clock("fast"), "clock"),
        (lambda s: s.picture_file(0, "/nonexistent/picture.png"), "picture"),
        (lambda s: s.run(-1), "ms"),
    ],
)
def test_bad_controls_raise_setting_errors(open_board, call, message):
    board = open_board()
    with pytest.raises(pcigrab.Error, match=message):
        call(board.sim)


def test_registers_and_the_trace(open_board):
    board = open_board("sim:1030", pixel_format="rgb32")
    board.grab()
    assert board.sim.register(0x44) != 0
    board.sim.clear_trace()
    assert "SetVideoParam" not in board.sim.trace()
    board.exports.SetVideoParam(7, -1)
    assert "SetVideoParam" in board.sim.trace()


def test_the_trace_of_a_running_stream(open_board):
    board = open_board("sim:1030", pixel_format="rgb32")
    board.sim.clear_trace()
    with board.stream() as stream:
        for _ in range(3):
            stream.next()
            text = board.sim.trace()  # grows while it is read
        assert "CaptureSingleTo(-2, 0)" in text and "write 0x40" in text

"""Zero-copy views: the ring slot itself inside the block, given back after."""

from __future__ import annotations

import time

import numpy as np
import pytest

import pcigrab
from picture_check import assert_test_picture


def test_a_view_is_the_slot_and_stays_valid_inside_its_block(open_board):
    board = open_board("sim:1030", pixel_format="rgb32", input=2)
    with board.stream(ring_frames=2, check=True) as stream:
        view = stream.view()
        with view as frame:
            assert not frame.flags.owndata and not frame.flags.writeable
            assert frame.shape == (576, 768, 4)
            before = frame.copy()
            # The board goes on writing the other slot while this one is
            # held: the held frame does not change under the reader.
            later = [stream.next() for _ in range(5)]
            assert [f.sequence for f in later] == list(range(frame.sequence + 1, frame.sequence + 6))
            assert np.array_equal(frame, before)
            assert board.sim.check(frame).good
            assert_test_picture(frame, "box", (0, 0, 768, 576))
            # A second view held beside it is in the other slot.
            other = stream.view()
            with other as second:
                assert other.slot != view.slot and second.sequence > frame.sequence
        assert not view.held
        with pytest.raises(pcigrab.Error, match="given back"):
            view.check()


def test_slots_go_back_to_the_ring_after_each_block(open_board):
    board = open_board("sim:1022", pixel_format="grey8", input=2)
    with board.stream(ring_frames=2, timeout=2.0) as stream:
        slots, sequences, videos = [], [], []
        # Ten times the ring's size: this only goes on if each block gave
        # its slot back.
        for _ in range(20):
            v = stream.view()
            with v as frame:
                slots.append(v.slot)
                sequences.append(frame.sequence)
                videos.append(frame.video_frame)
        stats = stream.stats
    # A slot given back is written again: the ring of two never runs dry.
    assert set(slots) <= {0, 1} and slots.count(slots[0]) > 1
    assert sequences == list(range(20))
    assert videos == list(range(videos[0], videos[0] + 20))
    assert stats.dropped == 0


def test_a_view_that_raises_gives_its_slot_back(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    with board.stream(ring_frames=2) as stream:
        for _ in range(3):
            with pytest.raises(ZeroDivisionError):
                with stream.view():
                    1 / 0
        frame = stream.next()
        assert frame.sequence == 3


def test_a_stream_is_not_stopped_under_a_held_view(open_board):
    board = open_board("sim:1022", pixel_format="grey8")
    with board.stream(ring_frames=2) as stream:
        with stream.view() as frame:
            with pytest.raises(pcigrab.Error, match="held"):
                stream.stop()
            assert stream.running and frame.sum() > 0  # the ring is still mapped
        stream.stop()
        assert not stream.running


def test_a_board_is_not_closed_under_a_held_view(bridge):
    board = bridge.open("sim:1022", pixel_format="grey8")
    with board.stream() as stream:
        with stream.view() as frame:
            with pytest.raises(pcigrab.Error, match="held"):
                board.close()
            with pytest.raises(pcigrab.Error, match="held"):
                bridge.close()
            assert frame.sum() > 0 and not board.closed
    board.close()
    assert board.closed


def test_holding_every_slot_in_real_time_drops_frames_and_says_so(open_board):
    board = open_board("sim:1022", pixel_format="grey8", input=2)
    board.sim.set_clock("real")
    with board.stream(ring_frames=2, timeout=2.0) as stream:
        a, b = stream.view(), stream.view()
        with a as first, b:
            time.sleep(0.3)  # real time: the board runs on at 25 frames a second
        after = stream.next()
        stats = stream.stats
    assert stats.dropped >= 3
    assert after.faults & pcigrab.FrameFault.AFTER_DROP
    assert after.sequence > first.sequence + 2  # the gap shows the frames lost
    assert_test_picture(after, "box", (0, 0, 768, 576))

"""The package's own pieces that need no board: the numpy test picture
against the virtual host's, the records' layout, the frame type."""

from __future__ import annotations

import ctypes
import pickle

import numpy as np
import pytest

import pcigrab
from pcigrab import testpicture


@pytest.mark.parametrize("picture", ["bars", "ramp", "box", "black"])
@pytest.mark.parametrize("standard", [625, 525])
def test_the_numpy_picture_is_the_virtual_hosts(bridge, picture, standard):
    rng = np.random.default_rng(7)
    pixels, lines = testpicture.active_size(standard)
    for frame in (0, 1, 57, 2**31 + 5):
        full = testpicture.picture(picture, standard, frame)
        points = [(0, 0), (pixels - 1, lines - 1)] + [
            (int(x), int(y)) for x, y in zip(rng.integers(0, pixels, 40), rng.integers(0, lines, 40))
        ]
        for x, y in points:
            want = bridge.picture_pixel(picture, standard, frame, y & 1, x, y)
            assert tuple(full[y, x]) == want, (picture, standard, frame, x, y)


def test_packing_follows_the_boards_byte_order():
    rgb = np.array([[[200, 100, 50]]], dtype=np.uint8)
    assert testpicture.pack(rgb, "rgb24").tolist() == [[[50, 100, 200]]]
    assert testpicture.pack(rgb, "rgb32").tolist() == [[[50, 100, 200, 0]]]
    y = (77 * 200 + 150 * 100 + 29 * 50) >> 8
    assert testpicture.pack(rgb, "grey8").tolist() == [[y]]
    assert testpicture.pack(rgb, "grey10").tolist() == [[(y << 2) | (y >> 6)]]


def test_the_records_have_the_drivers_layout():
    assert ctypes.sizeof(pcigrab.BoardInfo) == 1520
    assert ctypes.sizeof(pcigrab.TransferBlock) == 168
    assert pcigrab.BoardInfo.videoParam.offset == 640 and pcigrab.BoardInfo.extSync.offset == 1518
    assert pcigrab.BoardInfo.transfer.size == 4  # a 32-bit pointer of the bridge


def test_a_frame_carries_its_facts_through_slices_and_pickles():
    frame = pcigrab.Frame._wrap(
        np.arange(12, dtype=np.uint8).reshape(3, 4), sequence=5, time=0.2, fields=2,
        faults=pcigrab.FrameFault.NONE, pixel_format="grey8", video_frame=9,
    )  # fmt: skip
    part = frame[1:]
    assert isinstance(part, pcigrab.Frame) and part.sequence == 5 and part.video_frame == 9
    back = pickle.loads(pickle.dumps(frame))
    assert np.array_equal(back, frame) and back.time == 0.2 and back.pixel_format == "grey8"
    assert "sequence=5" in repr(frame)
    assert float(frame.mean()) == 5.5


def test_the_package_version_is_the_projects():
    from pathlib import Path

    root = Path(__file__).resolve().parents[2]
    version = (root / "VERSION").read_text().strip()
    assert pcigrab.__version__ == version
    assert f'version = "{version}"' in (root / "python" / "pyproject.toml").read_text()


def test_the_package_under_test_is_the_installed_one():
    import os
    import sys

    if not os.environ.get("PCIGRAB_TEST_INSTALLED"):
        pytest.skip("run from the source tree (scripts/test-python tests the installed wheel)")
    assert pcigrab.__file__.startswith(sys.prefix), pcigrab.__file__

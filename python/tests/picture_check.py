"""Comparing frames with the virtual board's test picture."""

from __future__ import annotations

import numpy as np

from pcigrab import testpicture


def first_difference(got: np.ndarray, want: np.ndarray) -> str:
    if got.shape != want.shape or got.dtype != want.dtype:
        return f"shape/dtype {got.shape} {got.dtype}, expected {want.shape} {want.dtype}"
    wrong = np.argwhere(got != want)
    if wrong.size == 0:
        return ""
    at = tuple(int(v) for v in wrong[0])
    rows = len(np.unique(wrong[:, 0]))
    return f"{rows} wrong rows; first at {at}: {got[at[:2]]} != {want[at[:2]]}"


def assert_test_picture(frame, picture: str, window, *, standard: int = 625, top_fields=None) -> None:
    """The frame holds `window` of `picture` as the board digitised it for
    the frame's video frame: every pixel exact. A one-field frame may hold
    either field, so both are tried (the position code tells them apart)."""
    left, top, right, bottom = window
    if frame.fields == 2:
        candidates = [window]
    else:
        candidates = [(left, top + f, right, bottom + f) for f in (top_fields or (0, 1))]
    problems = []
    for w in candidates:
        want = testpicture.expected(
            picture, frame.pixel_format, w, standard=standard, frame=frame.video_frame, fields=frame.fields
        )
        problem = first_difference(np.asarray(frame), want)
        if not problem:
            return
        problems.append(f"window {w}: {problem}")
    raise AssertionError(f"frame {frame!r} is not the test picture: " + "; ".join(problems))

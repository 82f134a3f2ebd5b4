"""Checks of the values callers pass, before anything reaches the bridge."""

from __future__ import annotations

import math

import numpy as np

from . import errors


def is_integer(value) -> bool:
    """An int or a numpy integer, not a bool."""
    return not isinstance(value, bool) and isinstance(value, (int, np.integer))


def integer(name: str, value, low: int, high: int, what: str = "") -> int:
    """`value` as an int in low..high, else `SettingError` saying so."""
    if not is_integer(value) or not low <= int(value) <= high:
        raise errors.SettingError(f"{name} {value!r}: {what or f'an integer from {low} to {high}'}")
    return int(value)


def milliseconds(name: str, seconds, minimum: int = 0) -> int:
    """Seconds as whole milliseconds for a 32-bit time-out."""
    try:
        ms = float(seconds) * 1000.0
    except (TypeError, ValueError):
        raise errors.SettingError(f"{name} {seconds!r}: a number of seconds") from None
    if math.isnan(ms) or not minimum <= round(ms) <= 0xFFFFFFFF:
        raise errors.SettingError(f"{name} {seconds!r}: from {minimum / 1000} to {0xFFFFFFFF // 1000} seconds")
    return int(round(ms))

"""The ctypes binding of libpcigrab_client, the 64-bit C library of the
bridge. Everything else in the package calls C through this module only.

The library is looked for, in this order:

1. ``$PCIGRAB_CLIENT_LIBRARY``: the path of the library file itself;
2. the system's search (``LD_LIBRARY_PATH``, the linker cache and its
   directories on Linux; the ``PATH`` on Windows) under
   ``libpcigrab_client.so.0`` and ``libpcigrab_client.so`` on Linux,
   ``pcigrab_client.dll`` and ``libpcigrab_client.dll`` on Windows.

The library in turn finds the bridge program (``$PCIGRAB_BRIDGE``, then
beside itself, its ``../bin``, the ``PATH``).
"""

from __future__ import annotations

import ctypes as C
import os
import sys
import threading
from typing import Optional

from . import errors

__all__ = ["library", "call", "LibraryNotFound"]

# ---------------------------------------------------------------- statuses

OK = 0
ERR_NULL = 1
ERR_RANGE = 2
ERR_BRIDGE_GONE = 3
ERR_TIMEOUT = 4
ERR_BUSY = 5
ERR_NO_BOARD = 6
ERR_PROTOCOL = 7
ERR_VERSION = 8
ERR_START = 9
ERR_ACCESS = 10
ERR_STATE = 11
ERR_UNSUPPORTED = 12
ERR_HOST = 13
ERR_NO_MEMORY = 14
ERR_SMALL_BUFFER = 15

_ERROR_CLASSES = {
    ERR_RANGE: errors.SettingError,
    ERR_BRIDGE_GONE: errors.BridgeError,
    ERR_PROTOCOL: errors.BridgeError,
    ERR_VERSION: errors.BridgeError,
    ERR_START: errors.BridgeError,
    ERR_ACCESS: errors.BridgeError,
    ERR_TIMEOUT: errors.Timeout,
    ERR_BUSY: errors.BoardBusy,
    ERR_NO_BOARD: errors.BoardNotFound,
}

FOREVER = 0xFFFFFFFFFFFFFFFF

# ---------------------------------------------------------------- records


class Rect(C.Structure):
    _fields_ = [("left", C.c_int32), ("top", C.c_int32), ("right", C.c_int32), ("bottom", C.c_int32)]


class StartOptions(C.Structure):
    _fields_ = [
        ("bridge_path", C.c_char_p),
        ("driver_dir", C.c_char_p),
        ("trace_dir", C.c_char_p),
        ("start_timeout_ms", C.c_uint32),
    ]


class BridgeInfo(C.Structure):
    _fields_ = [
        ("protocol_version", C.c_uint32),
        ("bridge_pid", C.c_uint32),
        ("private_bridge", C.c_uint32),
        ("pointer_bits", C.c_uint32),
        ("host", C.c_char * 64),
        ("driver_path", C.c_char * 256),
    ]


class StreamSettings(C.Structure):
    _fields_ = [
        ("input", C.c_int32),
        ("standard", C.c_int32),
        ("pixel_format", C.c_int32),
        ("window", Rect),
        ("rect", Rect),
        ("scan_mode", C.c_int32),
        ("ring_frames", C.c_uint32),
        ("check_frames", C.c_int32),
    ]


class FrameRecord(C.Structure):
    _fields_ = [
        ("pixels", C.c_void_p),
        ("bytes", C.c_size_t),
        ("width", C.c_int32),
        ("height", C.c_int32),
        ("stride", C.c_int32),
        ("pixel_format", C.c_int32),
        ("bytes_per_pixel", C.c_int32),
        ("fields", C.c_int32),
        ("sequence", C.c_uint64),
        ("board_time_us", C.c_uint64),
        ("video_frame", C.c_uint32),
        ("faults", C.c_uint32),
        ("slot", C.c_uint32),
        ("reserved", C.c_uint32),
    ]


class StreamStats(C.Structure):
    _fields_ = [
        ("frames_completed", C.c_uint64),
        ("frames_delivered", C.c_uint64),
        ("frames_dropped", C.c_uint64),
        ("frames_faulty", C.c_uint64),
    ]


class StreamEnding(C.Structure):
    _fields_ = [
        ("end", C.c_int32),
        ("run_mode", C.c_int32),
        ("faults", C.c_uint32),
        ("reason", C.c_char * 256),
    ]


class SimInput(C.Structure):
    _fields_ = [
        ("picture", C.c_int32),
        ("standard", C.c_int32),
        ("signal", C.c_int32),
        ("phase_us", C.c_uint32),
        ("measurement", C.c_uint32),
    ]


class SimCheck(C.Structure):
    _fields_ = [
        ("lines_checked", C.c_int64),
        ("lines_wrong", C.c_int64),
        ("rows_unwritten", C.c_int64),
        ("first_wrong_row", C.c_int32),
        ("first_wrong_byte", C.c_int32),
        ("ring_bytes_match", C.c_int32),
        ("reserved", C.c_int32),
    ]


BOARD_INFO_BYTES = 1520

# ---------------------------------------------------------------- prototypes

_P = C.c_void_p  # an opaque handle
_I32P = C.POINTER(C.c_int32)
_SIZEP = C.POINTER(C.c_size_t)

# name: (argument types); every one of these returns a status (int).
_STATUS_CALLS = {
    "start": (C.POINTER(StartOptions), C.POINTER(_P)),
    "attach": (C.c_char_p, C.POINTER(_P)),
    "default_address": (C.c_char_p, C.c_size_t, _SIZEP),
    "set_call_timeout": (_P, C.c_uint32),
    "bridge": (_P, C.POINTER(BridgeInfo)),
    "list_boards": (_P, C.c_char_p, C.c_size_t, _SIZEP),
    "open": (_P, C.c_char_p, C.POINTER(_P)),
    "init_image_board": (_P, _I32P),
    "exit_image_board": (_P, _I32P),
    "set_video_param": (_P, C.c_int32, C.c_int32, _I32P),
    "set_capture_param": (_P, C.c_int32, C.c_int32, _I32P),
    "set_target_rect": (_P, C.c_int32, C.POINTER(Rect), _I32P),
    "capture_single_to": (_P, C.c_int32, C.c_int32, _I32P),
    "get_capture_status": (_P, _I32P),
    "stop_capture": (_P, _I32P),
    "capture_single_from": (_P, C.c_int32, C.c_int32, _I32P),
    "transfer_frame": (_P, C.c_int32, C.c_int32, C.c_int32, _I32P),
    "get_signal_param": (_P, C.c_int32, _I32P),
    "wait_signal_event": (_P, C.c_int32, C.c_uint32, _I32P),
    "fill_out_lut": (_P, C.c_char_p, C.c_size_t, C.c_int32, C.c_int32, _I32P),
    "fill_out_lut_buffer": (_P, C.c_char_p, C.c_size_t, C.c_int32, C.c_int32, _I32P),
    "get_field": (_P, C.c_char_p, C.POINTER(C.c_int64)),
    "set_field": (_P, C.c_char_p, C.c_int64),
    "read_board_info_bytes": (_P, C.c_char_p, C.c_size_t),
    "stream_start": (_P, C.POINTER(StreamSettings)),
    "next_frame": (_P, C.c_uint32, C.POINTER(FrameRecord)),
    "release": (_P, C.POINTER(FrameRecord)),
    "get_stream_stats": (_P, C.POINTER(StreamStats)),
    "get_stream_ending": (_P, C.POINTER(StreamEnding)),
    "stream_stop": (_P,),
    "sim_set_clock": (_P, C.c_int),
    "sim_run_us": (_P, C.c_uint64),
    "sim_now_us": (_P, C.POINTER(C.c_uint64)),
    "sim_set_fault": (_P, C.c_int, C.c_uint64, C.c_uint64),
    "sim_clear_fault": (_P, C.c_int),
    "sim_set_input": (_P, C.c_int, C.POINTER(SimInput)),
    "sim_set_picture_file": (_P, C.c_int, C.c_char_p, C.c_int),
    "sim_check_frame": (_P, C.POINTER(FrameRecord), C.POINTER(SimCheck)),
    "sim_picture_pixel": (_P, C.c_int, C.c_int, C.c_uint32, C.c_uint32, C.c_int32, C.c_int32, C.c_uint8 * 3),
    "sim_register": (_P, C.c_uint16, C.POINTER(C.c_uint32)),
    "sim_trace_text": (_P, C.c_char_p, C.c_size_t, _SIZEP),
    "sim_trace_clear": (_P,),
}
_VOID_CALLS = {
    "close": (_P,),
    "board_close": (_P,),
    "stream_settings_init": (C.POINTER(StreamSettings),),
}


class LibraryNotFound(errors.Error, OSError):
    """libpcigrab_client cannot be found or loaded."""


def _candidates() -> list:
    env = os.environ.get("PCIGRAB_CLIENT_LIBRARY")
    if env:
        return [env]
    if sys.platform == "win32":
        return ["pcigrab_client.dll", "libpcigrab_client.dll"]
    return ["libpcigrab_client.so.0", "libpcigrab_client.so"]


def _load() -> C.CDLL:
    tried = []
    for name in _candidates():
        try:
            lib = C.CDLL(name)
        except OSError as e:
            tried.append(f"{name}: {e}")
            continue
        for fn, args in _STATUS_CALLS.items():
            f = getattr(lib, "pcigrab_client_" + fn)
            f.argtypes = list(args)
            f.restype = C.c_int
        for fn, args in _VOID_CALLS.items():
            f = getattr(lib, "pcigrab_client_" + fn)
            f.argtypes = list(args)
            f.restype = None
        lib.pcigrab_client_last_error.argtypes = []
        lib.pcigrab_client_last_error.restype = C.c_char_p
        lib.pcigrab_client_status_name.argtypes = [C.c_int]
        lib.pcigrab_client_status_name.restype = C.c_char_p
        lib.pcigrab_client_board_type_inputs.argtypes = [C.c_int32]
        lib.pcigrab_client_board_type_inputs.restype = C.c_int32
        return lib
    hint = "set PCIGRAB_CLIENT_LIBRARY to the library's path" if "PCIGRAB_CLIENT_LIBRARY" not in os.environ else ""
    raise LibraryNotFound("libpcigrab_client cannot be loaded (" + "; ".join(tried) + (f"); {hint}" if hint else ")"))


_lib: Optional[C.CDLL] = None
_lib_lock = threading.Lock()


def library() -> C.CDLL:
    """The loaded client library (loaded on first use)."""
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _load()
        return _lib


def call(what: str, fn: str, *args) -> None:
    """Calls pcigrab_client_<fn>(*args); a failure raises the exception of
    its status, with `what` (the caller's words for the call) and the
    library's message."""
    lib = library()
    status = getattr(lib, "pcigrab_client_" + fn)(*args)
    if status != OK:
        raise error(status, what)


def error(status: int, what: str) -> errors.Error:
    lib = library()
    message = (lib.pcigrab_client_last_error() or b"").decode("utf-8", "replace")
    name = (lib.pcigrab_client_status_name(status) or b"").decode("ascii", "replace")
    cls = _ERROR_CLASSES.get(status, errors.Error)
    text = f"{what}: {message}" if message else f"{what}: {name or 'status ' + str(status)}"
    return cls(text, status=status, call=what)


def void(fn: str, *args) -> None:
    getattr(library(), "pcigrab_client_" + fn)(*args)

"""Loading libnoxa_ape_file with ctypes and declaring its functions.

The library is taken from the path in the environment variable
NOXA_APE_FILE_LIBRARY when it is set, and otherwise from the system's
library path (its SONAME, libnoxa_ape_file.so.1).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from typing import Optional

LIBRARY_VARIABLE = "NOXA_APE_FILE_LIBRARY"
SONAME = "libnoxa_ape_file.so.1"

OK = 0
DAMAGED = 1
ERROR_NOT_FOUND = -9

PCM_PACKED = 0
PCM_INT32 = 1
PCM_FLOAT32 = 2

ITEM_TEXT = 0
ITEM_BINARY = 1
ITEM_LOCATOR = 2


class Info(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_int32),
        ("compression_level", ctypes.c_int32),
        ("sample_rate", ctypes.c_int32),
        ("channels", ctypes.c_int32),
        ("bits_per_sample", ctypes.c_int32),
        ("block_bytes", ctypes.c_int32),
        ("total_blocks", ctypes.c_int64),
        ("total_frames", ctypes.c_int32),
        ("blocks_per_frame", ctypes.c_int32),
        ("final_frame_blocks", ctypes.c_int32),
        ("has_md5", ctypes.c_int32),
        ("length_ms", ctypes.c_int64),
        ("stream_offset", ctypes.c_int64),
        ("wav_header_bytes", ctypes.c_uint32),
        ("terminating_bytes", ctypes.c_uint32),
        ("terminating_bytes_present", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
    ]


class VerifyResult(ctypes.Structure):
    _fields_ = [
        ("blocks_checked", ctypes.c_int64),
        ("md5", ctypes.c_int32),
        ("damaged_frame_count", ctypes.c_uint32),
        ("damaged_frames", ctypes.POINTER(ctypes.c_int32)),
    ]


class TagItem(ctypes.Structure):
    _fields_ = [
        ("key", ctypes.c_char_p),
        ("kind", ctypes.c_int32),
        ("value_bytes", ctypes.c_uint32),
        ("value", ctypes.POINTER(ctypes.c_uint8)),
    ]


_reader = ctypes.c_void_p
_tags = ctypes.c_void_p

# name: (result type, argument types)
_FUNCTIONS = {
    "noxa_ape_error_text": (ctypes.c_char_p, [ctypes.c_int]),
    "noxa_ape_version": (ctypes.c_char_p, []),
    "noxa_ape_reader_open_path": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_reader)]),
    "noxa_ape_reader_destroy": (None, [_reader]),
    "noxa_ape_reader_info": (ctypes.c_int, [_reader, ctypes.POINTER(Info)]),
    "noxa_ape_reader_block_bytes": (ctypes.c_uint32, [_reader, ctypes.c_int]),
    "noxa_ape_reader_read": (
        ctypes.c_int,
        [_reader, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int, ctypes.POINTER(ctypes.c_uint32)],
    ),
    "noxa_ape_reader_damaged_frame": (ctypes.c_int32, [_reader]),
    "noxa_ape_reader_seek": (ctypes.c_int, [_reader, ctypes.c_int64]),
    "noxa_ape_reader_tell": (ctypes.c_int64, [_reader]),
    "noxa_ape_reader_verify": (ctypes.c_int, [_reader, ctypes.c_int32, ctypes.POINTER(VerifyResult)]),
    "noxa_ape_reader_tags": (_tags, [_reader]),
    "noxa_ape_tags_count": (ctypes.c_uint32, [_tags]),
    "noxa_ape_tags_item": (ctypes.c_int, [_tags, ctypes.c_uint32, ctypes.POINTER(TagItem)]),
}


def _load() -> ctypes.CDLL:
    configured: Optional[str] = os.environ.get(LIBRARY_VARIABLE)
    if configured:
        return ctypes.CDLL(configured)
    try:
        return ctypes.CDLL(SONAME)
    except OSError:
        found = ctypes.util.find_library("noxa_ape_file")
        if found is None:
            raise OSError(
                f"{SONAME} is not on the library path; install it, or set {LIBRARY_VARIABLE} to its path"
            ) from None
        return ctypes.CDLL(found)


def _declare(library: ctypes.CDLL) -> ctypes.CDLL:
    for name, (result, arguments) in _FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


lib: ctypes.CDLL = _declare(_load())


def error_text(code: int) -> str:
    """The library's description of a result code."""
    text: bytes = lib.noxa_ape_error_text(code)
    return text.decode("ascii", "replace")

"""Writing a file: PCM from a NumPy array (or bytes) encoded to a path."""

from __future__ import annotations

import ctypes
import os
from typing import Mapping, Optional, Tuple, Union

from . import _library
from ._library import lib
from .reader import NoxaApeError, Samples, TagValue

try:
    import numpy
except ImportError:  # writing then takes bytes
    numpy = None  # type: ignore[assignment]

# Blocks per call to the library.
_PIECE_BLOCKS = 1 << 18


class NoxaApeFileExistsError(NoxaApeError, FileExistsError):
    """The path names a file already, and replace was not asked for."""


def _check(code: int, what: str) -> None:
    if code == _library.ERROR_EXISTS:
        raise NoxaApeFileExistsError(code, what)
    if code != _library.OK:
        raise NoxaApeError(code, what)


def _as_layout(pcm: Samples, bits_per_sample: int, channels: Optional[int], what: str) -> Tuple[int, object, int, int]:
    """(layout, contiguous buffer, channels, blocks) of what write was given."""
    if numpy is not None and isinstance(pcm, numpy.ndarray):
        if pcm.ndim != 2:
            raise ValueError(f"pcm must be shaped (blocks, channels), not {pcm.shape}")
        blocks, given = (int(n) for n in pcm.shape)
        if channels is not None and channels != given:
            raise ValueError(f"pcm has {given} channels, not {channels}")
        kind = pcm.dtype.kind
        if kind == "f":
            return _library.PCM_FLOAT32, numpy.ascontiguousarray(pcm, dtype="=f4"), given, blocks
        if kind not in "iu":
            raise TypeError(f"pcm must hold integers or floats, not {pcm.dtype}")
        if pcm.dtype == numpy.uint8:
            # As the reader gives 8-bit files: stored bytes, centred on 128.
            if bits_per_sample != 8:
                raise ValueError("uint8 samples are 8-bit PCM as stored; give bits_per_sample=8")
            return _library.PCM_PACKED, numpy.ascontiguousarray(pcm), given, blocks
        if pcm.dtype == numpy.int16 and bits_per_sample == 16:
            return _library.PCM_PACKED, numpy.ascontiguousarray(pcm, dtype="<i2"), given, blocks
        if pcm.dtype.itemsize > 4 or pcm.dtype == numpy.uint32:
            # Values beyond 32 bits would wrap in the conversion; none of
            # them is in any format's range.
            if pcm.size and (int(pcm.min()) < -(1 << 31) or int(pcm.max()) >= 1 << 31):
                raise NoxaApeError(_library.ERROR_SAMPLE, what)
        return _library.PCM_INT32, numpy.ascontiguousarray(pcm, dtype="=i4"), given, blocks
    if isinstance(pcm, (bytes, bytearray, memoryview)):
        if channels is None:
            raise ValueError("bytes of PCM need channels=")
        data = bytearray(pcm)
        block = channels * (bits_per_sample // 8)
        if block <= 0 or len(data) % block:
            raise ValueError(f"{len(data)} bytes are not whole blocks of {channels} x {bits_per_sample} bits")
        return _library.PCM_PACKED, data, channels, len(data) // block
    raise TypeError("pcm must be a NumPy array shaped (blocks, channels) or bytes")


def _address(buffer: object) -> int:
    if numpy is not None and isinstance(buffer, numpy.ndarray):
        return int(buffer.ctypes.data)
    data = buffer if isinstance(buffer, bytearray) else bytearray()
    return ctypes.addressof((ctypes.c_char * len(data)).from_buffer(data)) if data else 0


def _tag_set(tags: Mapping[str, TagValue]) -> ctypes.c_void_p:
    handle = ctypes.c_void_p(lib.noxa_ape_tags_create())
    if not handle:
        raise MemoryError("no memory for the tags")
    try:
        for key, value in tags.items():
            if isinstance(value, str):
                kind, data = _library.ITEM_TEXT, value.encode("utf-8")
            elif isinstance(value, (bytes, bytearray, memoryview)):
                kind, data = _library.ITEM_BINARY, bytes(value)
            else:
                raise TypeError(f"tag {key!r}: a value is str or bytes, not {type(value).__name__}")
            # The library judges the key: printable ASCII, 2 to 255 characters.
            _check(lib.noxa_ape_tags_set(handle, key.encode("utf-8"), kind, data, len(data)), f"tag {key!r}")
    except BaseException:
        lib.noxa_ape_tags_destroy(handle)
        raise
    return handle


def write(
    path: Union[str, "os.PathLike[str]"],
    pcm: Samples,
    sample_rate: int,
    bits_per_sample: int = 16,
    level: int = 2000,
    tags: Optional[Mapping[str, TagValue]] = None,
    *,
    channels: Optional[int] = None,
    threads: int = 1,
    replace: bool = False,
) -> None:
    """Encodes pcm into a new file at path.

    pcm is a NumPy array shaped (blocks, channels), as ``Reader.read`` gives
    it: uint8 for 8-bit PCM as stored (centred on 128), int16 taken as stored
    when bits_per_sample is 16; any other integer array holds the samples'
    values (8-bit centred on 0), which must fit bits_per_sample; a float
    array (float64 is taken as float32 first) is scaled by
    2 ** (bits_per_sample - 1), rounded (halves away from 0) and clipped to
    the range, NaN refused. Without NumPy (or by choice),
    pcm is bytes of interleaved little-endian PCM as a WAV file holds it, and
    channels must then be given: bytes do not say.

    tags maps keys to str (a text item) or bytes (a binary one). level is
    1000 (fast) to 5000 (insane); threads > 1 encodes frames on that many
    threads (the file is the same). The file is written under a temporary
    name beside path and takes the name only once whole, so that nothing is
    left at path on failure; an existing file raises
    NoxaApeFileExistsError (a FileExistsError) unless replace is true.
    Other refusals raise NoxaApeError with the library's code.
    """
    name = os.fsencode(path)
    what = os.fsdecode(name)
    layout, buffer, channels, blocks = _as_layout(pcm, bits_per_sample, channels, what)
    handle = ctypes.c_void_p()
    _check(lib.noxa_ape_writer_create(sample_rate, channels, bits_per_sample, level, threads, ctypes.byref(handle)),
           what)
    try:
        _check(lib.noxa_ape_writer_set_total_blocks(handle, blocks), what)
        if tags:
            tag_set = _tag_set(tags)
            try:
                _check(lib.noxa_ape_writer_set_tags(handle, tag_set), what)
            finally:
                lib.noxa_ape_tags_destroy(tag_set)
        _check(lib.noxa_ape_writer_open_path(handle, name, _library.WRITE_REPLACE if replace else 0), what)
        address = _address(buffer)
        align = lib.noxa_ape_writer_block_bytes(handle, layout)
        for done in range(0, blocks, _PIECE_BLOCKS):
            piece = min(_PIECE_BLOCKS, blocks - done)
            _check(lib.noxa_ape_writer_write(handle, ctypes.c_void_p(address + done * align), piece, layout), what)
        _check(lib.noxa_ape_writer_finish(handle), what)
    finally:
        lib.noxa_ape_writer_destroy(handle)

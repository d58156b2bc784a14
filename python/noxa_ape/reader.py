"""The reader of one file: its format, tags, PCM, seeks and verification."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Union

from . import _library
from ._library import lib

try:
    import numpy
except ImportError:  # reading then gives bytes
    numpy = None  # type: ignore[assignment]

# Blocks per call to the library when reading a whole range.
_PIECE_BLOCKS = 1 << 18

TagValue = Union[str, bytes]
Samples = Union["numpy.ndarray", bytes]


class NoxaApeError(Exception):
    """A call to the library failed; code is its result code."""

    def __init__(self, code: int, what: str) -> None:
        super().__init__(f"{what}: {_library.error_text(code)}")
        self.code = code


@dataclass(frozen=True)
class Verification:
    """What verify found: ok when every frame passed its CRC and the stored
    MD5 (when the file has one) matches."""

    ok: bool
    damaged_frames: List[int] = field(default_factory=list)
    blocks_checked: int = 0
    md5: str = "absent"  # "absent", "match" or "mismatch"


_MD5_STATES = {0: "absent", 1: "match", 2: "mismatch"}


class Reader:
    """An open file, best used as a context manager (``with noxa_ape.open(path) as f``).

    PCM comes out as NumPy arrays shaped (blocks, channels): uint8 for 8-bit
    files (unsigned, as stored), int16 for 16-bit and int32 for 24-bit ones
    (the sample's value). Without NumPy, read gives the bytes as stored
    (little-endian, interleaved). Damaged frames come out as silence; their
    numbers collect in ``damaged_frames``.
    """

    def __init__(self, path: Union[str, "os.PathLike[str]"]) -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        handle = ctypes.c_void_p()
        name = os.fsencode(path)
        code = lib.noxa_ape_reader_open_path(name, ctypes.byref(handle))
        if code != _library.OK:
            raise NoxaApeError(code, os.fsdecode(name))
        self._handle = handle
        self._info = _library.Info()
        lib.noxa_ape_reader_info(handle, ctypes.byref(self._info))
        self._layout = _library.PCM_PACKED if self._info.bits_per_sample in (8, 16) else _library.PCM_INT32
        self.damaged_frames: List[int] = []

    # -- the format ---------------------------------------------------------

    @property
    def sample_rate(self) -> int:
        return int(self._info.sample_rate)

    @property
    def channels(self) -> int:
        return int(self._info.channels)

    @property
    def bits_per_sample(self) -> int:
        return int(self._info.bits_per_sample)

    @property
    def total_blocks(self) -> int:
        """Blocks (one sample per channel) in the file."""
        return int(self._info.total_blocks)

    @property
    def version(self) -> int:
        return int(self._info.version)

    @property
    def compression_level(self) -> int:
        return int(self._info.compression_level)

    @property
    def tags(self) -> Dict[str, TagValue]:
        """The APE tag's items: text and links as str, binary items as bytes."""
        tags = lib.noxa_ape_reader_tags(self._open_handle())
        items: Dict[str, TagValue] = {}
        item = _library.TagItem()
        for index in range(lib.noxa_ape_tags_count(tags)):
            lib.noxa_ape_tags_item(tags, index, ctypes.byref(item))
            value = ctypes.string_at(item.value, item.value_bytes)
            key = item.key.decode("ascii", "replace")
            textual = item.kind in (_library.ITEM_TEXT, _library.ITEM_LOCATOR)
            items[key] = value.decode("utf-8", "replace") if textual else value
        return items

    # -- reading ------------------------------------------------------------

    def tell(self) -> int:
        """The read position in blocks."""
        return int(lib.noxa_ape_reader_tell(self._open_handle()))

    def seek(self, block: int) -> None:
        """Moves to block (0 to total_blocks); the next read starts exactly there."""
        code = lib.noxa_ape_reader_seek(self._open_handle(), block)
        if code != _library.OK:
            raise NoxaApeError(code, f"seek to block {block}")

    def read(self, blocks: int = -1) -> Samples:
        """Up to blocks blocks from the read position (all that is left for
        -1): a NumPy array shaped (blocks, channels), or bytes without NumPy."""
        handle = self._open_handle()
        left = self.total_blocks - self.tell()
        count = left if blocks < 0 else min(blocks, left)
        layout = self._layout if numpy is not None else _library.PCM_PACKED
        align = lib.noxa_ape_reader_block_bytes(handle, layout)
        buffer = bytearray(count * align) if numpy is None else None
        array = None
        if numpy is not None:
            array = numpy.empty((count, self.channels), dtype=self._dtype())
            address = array.ctypes.data
        else:
            address = ctypes.addressof((ctypes.c_char * len(buffer)).from_buffer(buffer)) if count else 0
        done = self._read_into(handle, address, count, layout, align)
        if array is not None:
            return array[:done]
        return bytes(buffer[: done * align]) if buffer is not None else b""

    def _read_into(self, handle: ctypes.c_void_p, address: int, count: int, layout: int, align: int) -> int:
        done = 0
        got = ctypes.c_uint32()
        while done < count:
            piece = min(count - done, _PIECE_BLOCKS)
            code = lib.noxa_ape_reader_read(handle, ctypes.c_void_p(address + done * align), piece, layout,
                                            ctypes.byref(got))
            done += got.value
            if code == _library.DAMAGED:
                frame = int(lib.noxa_ape_reader_damaged_frame(handle))
                if not self.damaged_frames or self.damaged_frames[-1] != frame:
                    self.damaged_frames.append(frame)
            elif code != _library.OK:
                raise NoxaApeError(code, "read")
            if got.value == 0:
                break
        return done

    def _dtype(self) -> str:
        return {8: "u1", 16: "<i2"}.get(self.bits_per_sample, "=i4")

    # -- verifying ----------------------------------------------------------

    def verify(self, threads: int = 1) -> Verification:
        """Decodes the whole file, checking every frame's CRC and the stored
        MD5, on threads threads; the read position is unchanged."""
        result = _library.VerifyResult()
        code = lib.noxa_ape_reader_verify(self._open_handle(), threads, ctypes.byref(result))
        if code not in (_library.OK, _library.DAMAGED):
            raise NoxaApeError(code, "verify")
        frames = [result.damaged_frames[i] for i in range(result.damaged_frame_count)]
        return Verification(code == _library.OK, frames, int(result.blocks_checked), _MD5_STATES[result.md5])

    # -- lifetime -----------------------------------------------------------

    def close(self) -> None:
        """Releases the file; the reader cannot be used afterwards."""
        if self._handle is not None:
            lib.noxa_ape_reader_destroy(self._handle)
            self._handle = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()

    def _open_handle(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the reader is closed")
        return self._handle


def open(path: Union[str, "os.PathLike[str]"]) -> Reader:  # noqa: A001 - the package's entry point
    """Opens the file at path for reading."""
    return Reader(path)

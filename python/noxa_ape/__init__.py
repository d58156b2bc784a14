"""Monkey's Audio files from Python: noxa_ape.open(path) gives a reader of
the file's format, tags and PCM (as NumPy arrays when NumPy is there), with
exact seeks and whole-file verification.

The C library libnoxa_ape_file.so is loaded with ctypes from the path in
NOXA_APE_FILE_LIBRARY, or else from the system's library path.
"""

from ._library import LIBRARY_VARIABLE, lib as _lib
from .reader import NoxaApeError, Reader, Verification, open

__all__ = ["LIBRARY_VARIABLE", "NoxaApeError", "Reader", "Verification", "library_version", "open"]


def library_version() -> str:
    """The version of the loaded libnoxa_ape_file."""
    text: bytes = _lib.noxa_ape_version()
    return text.decode("ascii")

"""noxa_ape.write against the reader and noxa-ape itself: every width and
channel count back as written, from integer values and floats too; tags
with a binary item; the level; bytes without NumPy; and the refusals (bad
shapes, values beyond the format, an existing file), which leave nothing
behind.

NOXA_APE_FILE_LIBRARY names the library under test and NOXA_APE_TOOL the
noxa-ape program (both set by the build's test).
"""

from __future__ import annotations

import os
import pathlib
import subprocess

import numpy
import pytest

import noxa_ape
from noxa_ape import writer as writer_module

RATE = 44100


def music(blocks: int, channels: int, bits: int, seed: int = 3) -> numpy.ndarray:
    """Values of a few harmonics with a little noise, reaching both ends of the
    range, shaped (blocks, channels)."""
    top = (1 << (bits - 1)) - 1
    time = numpy.arange(blocks)[:, None] / RATE
    tones = numpy.sin(2 * numpy.pi * 220 * time * (1 + numpy.arange(channels))) * 0.7
    noise = numpy.random.default_rng(seed).uniform(-0.3, 0.3, (blocks, channels))
    values = numpy.clip(numpy.rint((tones + noise) * top * 1.2), -top - 1, top).astype(numpy.int32)
    values[:4] = [[-top - 1] * channels, [top] * channels, [0] * channels, [-top - 1] * channels]
    return values


def as_read(values: numpy.ndarray, bits: int) -> numpy.ndarray:
    """Values as the reader gives them: uint8 stored bytes, int16, int32."""
    if bits == 8:
        return (values + 128).astype(numpy.uint8)
    return values.astype(numpy.int16 if bits == 16 else numpy.int32)


def read_back(path: pathlib.Path) -> numpy.ndarray:
    with noxa_ape.open(path) as f:
        assert f.verify().ok
        return f.read()


@pytest.mark.parametrize("bits", [8, 16, 24])
@pytest.mark.parametrize("channels", [1, 2])
def test_every_width_and_channel_count_comes_back(tmp_path: pathlib.Path, bits: int, channels: int) -> None:
    values = music(30000, channels, bits)
    stored = as_read(values, bits)
    path = tmp_path / "as-read.ape"
    noxa_ape.write(path, stored, RATE, bits_per_sample=bits, level=1000)
    with noxa_ape.open(path) as f:
        assert (f.sample_rate, f.channels, f.bits_per_sample, f.total_blocks) == (RATE, channels, bits, 30000)
        assert f.compression_level == 1000
    back = read_back(path)
    assert back.dtype == stored.dtype
    assert numpy.array_equal(back, stored)
    # The values as int32 and as floats of value / 2 ** (bits - 1) give the
    # same file.
    scaled = values.astype(numpy.float32) / numpy.float32(1 << (bits - 1))
    for name, pcm in [("values.ape", values), ("floats.ape", scaled), ("doubles.ape", scaled.astype(numpy.float64))]:
        noxa_ape.write(tmp_path / name, pcm, RATE, bits_per_sample=bits, level=1000)
        assert (tmp_path / name).read_bytes() == path.read_bytes(), name


def test_tags_level_and_threads(tmp_path: pathlib.Path) -> None:
    values = music(80000, 2, 16)
    cover = bytes(range(256)) * 3
    tags = {"Title": "Écrit", "Artist": "One\0Two", "Cover Art (Front)": cover}
    one = tmp_path / "one.ape"
    noxa_ape.write(one, values.astype(numpy.int16), RATE, level=3000, tags=tags)
    with noxa_ape.open(one) as f:
        assert f.compression_level == 3000
        assert f.tags == tags
    # The file is the same on several threads.
    many = tmp_path / "many.ape"
    noxa_ape.write(many, values.astype(numpy.int16), RATE, level=3000, tags=tags, threads=3)
    assert many.read_bytes() == one.read_bytes()


def test_the_tool_decodes_what_python_wrote(tmp_path: pathlib.Path) -> None:
    tool = os.environ.get("NOXA_APE_TOOL")
    if not tool:
        pytest.skip("NOXA_APE_TOOL is not set")
    values = music(20000, 2, 24)
    path = tmp_path / "w.ape"
    noxa_ape.write(path, values, RATE, bits_per_sample=24, level=2000)
    raw = tmp_path / "w.raw"
    subprocess.run([tool, "decode", "--raw", "--quiet", "-j", "1", str(path), "-o", str(raw)], check=True)
    triples = numpy.frombuffer(raw.read_bytes(), dtype="u1").reshape(-1, 3).astype(numpy.int32)
    decoded = triples[:, 0] | (triples[:, 1] << 8) | (triples[:, 2] << 16)
    decoded = numpy.where(decoded >= 1 << 23, decoded - (1 << 24), decoded).reshape(-1, 2)
    assert numpy.array_equal(decoded, values)


def test_bytes_without_numpy(monkeypatch: pytest.MonkeyPatch, tmp_path: pathlib.Path) -> None:
    stored = as_read(music(10000, 2, 16), 16)
    with_numpy = tmp_path / "numpy.ape"
    noxa_ape.write(with_numpy, stored, RATE)
    monkeypatch.setattr(writer_module, "numpy", None)
    from_bytes = tmp_path / "bytes.ape"
    noxa_ape.write(from_bytes, stored.astype("<i2").tobytes(), RATE, channels=2)
    assert from_bytes.read_bytes() == with_numpy.read_bytes()
    with pytest.raises(ValueError, match="channels"):
        noxa_ape.write(tmp_path / "no-channels.ape", b"\0" * 40, RATE)
    with pytest.raises(ValueError, match="whole blocks"):
        noxa_ape.write(tmp_path / "odd.ape", b"\0" * 41, RATE, channels=2)
    with pytest.raises(TypeError):
        noxa_ape.write(tmp_path / "array.ape", stored, RATE)


@pytest.mark.parametrize(
    "pcm,bits,error,match",
    [
        (numpy.zeros(100, numpy.int16), 16, ValueError, "shaped"),
        (numpy.zeros((10, 2, 2), numpy.int16), 16, ValueError, "shaped"),
        (numpy.zeros((10, 3), numpy.int16), 16, noxa_ape.NoxaApeError, "1 or 2 channels"),
        (numpy.zeros((10, 2), numpy.uint8), 16, ValueError, "bits_per_sample=8"),
        (numpy.zeros((10, 2), bool), 16, TypeError, "integers or floats"),
        (numpy.full((10, 2), 32768, numpy.int32), 16, noxa_ape.NoxaApeError, "beyond the format"),
        (numpy.full((10, 1), -129, numpy.int32), 8, noxa_ape.NoxaApeError, "beyond the format"),
        (numpy.full((10, 2), 1 << 40, numpy.int64), 24, noxa_ape.NoxaApeError, "beyond the format"),
        (numpy.array([[0.0, numpy.nan]]), 16, noxa_ape.NoxaApeError, "not a number"),
        (numpy.zeros((10, 2), numpy.int16), 12, noxa_ape.NoxaApeError, "cannot be encoded"),
    ],
)
def test_refusals_leave_nothing(tmp_path: pathlib.Path, pcm: numpy.ndarray, bits: int, error: type,
                                match: str) -> None:
    with pytest.raises(error, match=match):
        noxa_ape.write(tmp_path / "refused.ape", pcm, RATE, bits_per_sample=bits)
    assert list(tmp_path.iterdir()) == []


def test_other_refusals(tmp_path: pathlib.Path) -> None:
    pcm = numpy.zeros((100, 2), numpy.int16)
    with pytest.raises(noxa_ape.NoxaApeError, match="compression level"):
        noxa_ape.write(tmp_path / "level.ape", pcm, RATE, level=2500)
    with pytest.raises(noxa_ape.NoxaApeError, match="tag 'X'"):
        noxa_ape.write(tmp_path / "key.ape", pcm, RATE, tags={"X": "too short a key"})
    with pytest.raises(TypeError):
        noxa_ape.write(tmp_path / "value.ape", pcm, RATE, tags={"Year": 1999})  # type: ignore[dict-item]
    assert list(tmp_path.iterdir()) == []


def test_an_existing_file_is_replaced_only_when_asked(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "there.ape"
    path.write_bytes(b"old")
    pcm = as_read(music(5000, 1, 16), 16)
    with pytest.raises(FileExistsError):
        noxa_ape.write(path, pcm, RATE)
    with pytest.raises(noxa_ape.NoxaApeError) as refused:
        noxa_ape.write(path, pcm, RATE)
    assert refused.value.code == -21
    assert path.read_bytes() == b"old"
    noxa_ape.write(path, pcm, RATE, replace=True)
    assert numpy.array_equal(read_back(path), pcm)
    assert [p.name for p in tmp_path.iterdir()] == ["there.ape"]

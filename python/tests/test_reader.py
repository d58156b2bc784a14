"""The Python reader against noxa-ape itself: the same format, the same PCM
in every width, exact seeks, damaged frames, tags and verification.

NOXA_APE_FILE_LIBRARY names the library under test, NOXA_APE_TOOL the
noxa-ape program and NOXA_APE_FIXTURE_TOOL the ape-fixture writer (both set
by the build's test); NOXA_APE_CORPUS the folder of real files.
"""

from __future__ import annotations

import os
import pathlib
import subprocess
from typing import List

import numpy
import pytest

import noxa_ape
from noxa_ape import reader as reader_module

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "samples" / "sample.ape"
CORPUS = pathlib.Path(os.environ.get("NOXA_APE_CORPUS") or ROOT.parent / "shared" / "corpus")


def tool(name: str) -> str:
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set")
    return path


def raw_pcm(path: pathlib.Path, tmp_path: pathlib.Path) -> bytes:
    """The file's PCM as noxa-ape decode writes it."""
    out = tmp_path / "out.raw"
    subprocess.run([tool("NOXA_APE_TOOL"), "decode", "--raw", "--quiet", "-j", "1", str(path), "-o", str(out)],
                   check=False)
    return out.read_bytes()


def generate(tmp_path: pathlib.Path, bits: int, channels: int, seconds: str = "0.5") -> pathlib.Path:
    path = tmp_path / f"generated-{bits}-{channels}.ape"
    subprocess.run([tool("NOXA_APE_FIXTURE_TOOL"), "generate", str(path), "--seconds", seconds, "--signal", "music",
                    "--version", "3990", "--level", "2000", "--bits", str(bits), "--channels", str(channels)],
                   check=True, capture_output=True)
    return path


def as_values(pcm: bytes, bits: int, channels: int) -> numpy.ndarray:
    """Stored PCM as the values the reader must give."""
    if bits == 8:
        return numpy.frombuffer(pcm, dtype="u1").reshape(-1, channels)
    if bits == 16:
        return numpy.frombuffer(pcm, dtype="<i2").reshape(-1, channels)
    triples = numpy.frombuffer(pcm, dtype="u1").reshape(-1, 3).astype(numpy.int32)
    values = triples[:, 0] | (triples[:, 1] << 8) | (triples[:, 2] << 16)
    return numpy.where(values >= 1 << 23, values - (1 << 24), values).reshape(-1, channels)


def test_format_and_pcm_of_the_sample(tmp_path: pathlib.Path) -> None:
    with noxa_ape.open(SAMPLE) as f:
        assert (f.sample_rate, f.channels, f.bits_per_sample) == (44100, 2, 16)
        pcm = f.read()
        assert pcm.shape == (f.total_blocks, 2)
        assert pcm.dtype == numpy.int16
        assert f.tell() == f.total_blocks
        assert f.read().shape == (0, 2)
    assert pcm.tobytes() == raw_pcm(SAMPLE, tmp_path)


@pytest.mark.parametrize("bits,channels,dtype", [(8, 1, numpy.uint8), (16, 1, numpy.int16), (24, 2, numpy.int32)])
def test_every_width_gives_the_stored_values(tmp_path: pathlib.Path, bits: int, channels: int, dtype: type) -> None:
    path = generate(tmp_path, bits, channels)
    with noxa_ape.open(path) as f:
        assert f.bits_per_sample == bits
        pcm = f.read()
    assert pcm.dtype == dtype
    assert numpy.array_equal(pcm, as_values(raw_pcm(path, tmp_path), bits, channels))


def test_seeks_land_exactly() -> None:
    with noxa_ape.open(SAMPLE) as f:
        whole = f.read()
        for block in [f.total_blocks - 1, 0, 73727, 73728, 12345, f.total_blocks]:
            f.seek(block)
            assert numpy.array_equal(f.read(500), whole[block:block + 500])
        with pytest.raises(noxa_ape.NoxaApeError) as refused:
            f.seek(f.total_blocks + 1)
        assert refused.value.code == -8


def test_pieces_join_up_to_the_whole() -> None:
    with noxa_ape.open(SAMPLE) as f:
        whole = f.read()
        f.seek(0)
        pieces: List[numpy.ndarray] = []
        while True:
            piece = f.read(40000)
            if len(piece) == 0:
                break
            pieces.append(piece)
    assert numpy.array_equal(numpy.concatenate(pieces), whole)


def test_without_numpy_reads_give_bytes(monkeypatch: pytest.MonkeyPatch, tmp_path: pathlib.Path) -> None:
    monkeypatch.setattr(reader_module, "numpy", None)
    with noxa_ape.open(SAMPLE) as f:
        pcm = f.read()
    assert isinstance(pcm, bytes)
    assert pcm == raw_pcm(SAMPLE, tmp_path)


def test_verify_and_damaged_frames(tmp_path: pathlib.Path) -> None:
    with noxa_ape.open(SAMPLE) as f:
        verdict = f.verify(threads=2)
        assert verdict.ok and verdict.damaged_frames == [] and verdict.blocks_checked == f.total_blocks
    # Cut inside its last frame: that frame is silence, and named.
    data = SAMPLE.read_bytes()
    cut = tmp_path / "cut.ape"
    cut.write_bytes(data[: len(data) - 2000])
    with noxa_ape.open(cut) as f:
        last = f.total_blocks // 73728
        pcm = f.read()
        assert len(pcm) == f.total_blocks
        assert f.damaged_frames == [last]
        assert not pcm[last * 73728:].any()
        verdict = f.verify()
        assert not verdict.ok and verdict.damaged_frames == [last]


def test_tags_are_str_or_bytes() -> None:
    path = CORPUS / "large-apev2-tag.ape"
    if not path.exists():
        pytest.skip("no corpus")
    with noxa_ape.open(path) as f:
        tags = f.tags
    assert tags["Artist"] == "Audioslave\0Chris Cornell"
    assert isinstance(tags["Cover Art (Front)"], bytes)
    assert len(tags["Cover Art (Front)"]) == 48680


def test_errors_name_the_file(tmp_path: pathlib.Path) -> None:
    junk = tmp_path / "junk.ape"
    junk.write_bytes(b"x" * 1000)
    with pytest.raises(noxa_ape.NoxaApeError, match="junk.ape: not a Monkey's Audio file"):
        noxa_ape.open(junk)
    with pytest.raises(noxa_ape.NoxaApeError, match="cannot be opened"):
        noxa_ape.open(tmp_path / "absent.ape")
    f = noxa_ape.open(SAMPLE)
    f.close()
    with pytest.raises(ValueError):
        f.read()
    assert noxa_ape.library_version().count(".") == 2

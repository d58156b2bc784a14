#!/usr/bin/env python3
"""Processor time of writing files through the public library.

For each WAV FILE (16-bit PCM with a 44-byte header) and LEVEL, interleaved
over ROUNDS rounds, the user+system time of:
  - examples/encode_from_wav FILE OUT LEVEL (C, one thread),
  - Python: noxa_ape.write(OUT, pcm, rate, level=LEVEL) from a NumPy array
    already in memory (the interpreter's start and the WAV file's loading,
    timed alone, are taken off),
and the best of each, with the ratio Python / C.

usage: bench/library_write_speed.py BUILD FILE... [--rounds N] [--levels 1000,2000]
BUILD is a Release tree (examples/encode_from_wav, lib/libnoxa_ape_file.so).
"""

from __future__ import annotations

import os
import sys
import tempfile

from library_speed import ROOT, best_seconds

LOAD = """import sys, wave, numpy, noxa_ape
with wave.open(sys.argv[1]) as w:
    rate, channels = w.getframerate(), w.getnchannels()
    pcm = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, channels)
"""
WRITE = LOAD + "noxa_ape.write(sys.argv[2], pcm, rate, level=int(sys.argv[3]), replace=True)\n"


def main() -> int:
    arguments = sys.argv[1:]
    options = {"--rounds": "5", "--levels": "1000,2000,3000,4000,5000"}
    for name in options:
        if name in arguments:
            at = arguments.index(name)
            options[name] = arguments[at + 1]
            del arguments[at:at + 2]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, files = arguments[0], arguments[1:]
    rounds, levels = int(options["--rounds"]), options["--levels"].split(",")
    environment = dict(os.environ, NOXA_APE_FILE_LIBRARY=os.path.join(build, "lib", "libnoxa_ape_file.so"),
                       PYTHONPATH=os.path.join(ROOT, "python"))
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    print(f"{'file':<24} {'level':>6} {'C':>8} {'python':>8} {'py/C':>7}")
    with tempfile.TemporaryDirectory() as work:
        from_c, from_python = os.path.join(work, "c.ape"), os.path.join(work, "python.ape")

        def clear() -> None:  # the example never replaces a file
            if os.path.exists(from_c):
                os.remove(from_c)

        for path in files:
            for level in levels:
                commands = {
                    "c": [os.path.join(build, "examples", "encode_from_wav"), path, from_c, level],
                    "python": [python, "-c", WRITE, path, from_python, level],
                    "load": [python, "-c", LOAD, path],
                }
                best = best_seconds(commands, rounds, environment, clear)
                python_write = best["python"] - best["load"]
                print(f"{os.path.basename(path):<24} {level:>6} {best['c']:8.3f} {python_write:8.3f} "
                      f"{python_write / best['c']:7.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

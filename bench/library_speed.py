#!/usr/bin/env python3
"""Processor time of the public library against noxa-ape itself.

For each FILE, interleaved over ROUNDS rounds, the user+system time of:
  - noxa-ape decode -j 1 FILE (the restored WAV file),
  - examples/decode_to_wav FILE (the same file, through the library),
  - Python: noxa_ape.open(FILE).read() into NumPy,
and the best of each, with the ratios decode_to_wav / decode and
Python / decode_to_wav.

usage: bench/library_speed.py BUILD FILE... [--rounds N]
BUILD is a Release tree (tools/noxa-ape, examples/decode_to_wav,
lib/libnoxa_ape_file.so).
"""

from __future__ import annotations

import os
import resource
import subprocess
import sys
import tempfile
from typing import Callable, Dict, List

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def child_seconds(command: List[str], environment: Dict[str, str]) -> float:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def best_seconds(commands: Dict[str, List[str]], rounds: int, environment: Dict[str, str],
                 before_each: Callable[[], None] = lambda: None) -> Dict[str, float]:
    """The least processor time of each command over rounds rounds, the
    commands interleaved; before_each runs ahead of every command, untimed."""
    best = {name: float("inf") for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            before_each()
            best[name] = min(best[name], child_seconds(command, environment))
    return best


def main() -> int:
    arguments = sys.argv[1:]
    rounds = 5
    if "--rounds" in arguments:
        at = arguments.index("--rounds")
        rounds = int(arguments[at + 1])
        del arguments[at:at + 2]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, files = arguments[0], arguments[1:]
    environment = dict(os.environ, NOXA_APE_FILE_LIBRARY=os.path.join(build, "lib", "libnoxa_ape_file.so"),
                       PYTHONPATH=os.path.join(ROOT, "python"))
    reader = "import sys, noxa_ape\nwith noxa_ape.open(sys.argv[1]) as f: f.read()\n"
    idle = "import sys, noxa_ape\nwith noxa_ape.open(sys.argv[1]) as f: pass\n"
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    print(f"{'file':<24} {'decode':>8} {'example':>8} {'python':>8} {'ex/dec':>7} {'py/ex':>7}")
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.wav")
        for path in files:
            commands = {
                "decode": [os.path.join(build, "tools", "noxa-ape"), "decode", "-j", "1", "--quiet", "--force",
                           path, "-o", out],
                "example": [os.path.join(build, "examples", "decode_to_wav"), path, out],
                "python": [python, "-c", reader, path],
                "start": [python, "-c", idle, path],
            }
            best = best_seconds(commands, rounds, environment)
            # The interpreter's own start-up is not reading.
            python_read = best["python"] - best["start"]
            print(f"{os.path.basename(path):<24} {best['decode']:8.3f} {best['example']:8.3f} {python_read:8.3f} "
                  f"{best['example'] / best['decode']:7.3f} {python_read / best['example']:7.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

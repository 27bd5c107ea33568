"""Shared support of the download tests: the peers, and vlds fetch run in a folder of its own."""
import json
import os
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(_HERE))                 # peers
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "cli"))  # vlds_cli

from vlds_cli import FolderTest, run  # noqa: E402,F401


def fetch(folder, *args, check=None):
    """Runs "vlds fetch --json ARGS" in folder: (the printed result object, the process)."""
    proc = run(["fetch", "--json", *args], folder, check=check)
    return json.loads(proc.stdout), proc


def pattern(size, seed=0):
    """size bytes that differ at every offset of a block, so that misplaced bytes show."""
    block = bytes((i * 131 + seed) & 0xff for i in range(65521))  # a prime length: no alignment hides a shift
    return (block * (size // len(block) + 1))[:size]

"""Shared support of the vlds command-line tests: running the tool in a folder of its own."""
import os
import subprocess
import tempfile
import unittest

VLDS = os.environ.get("VLDS_BIN", "vlds")
# The same tool built to trust the test release keys (tests/patch/keys/release-a and -b).
VLDS_SIGNED = os.environ.get("VLDS_SIGNED_BIN", "vlds-signed")


def run(args, cwd, check=None, vlds=VLDS, **kwargs):
    """Runs vlds (or the binary given) with args in cwd; returns the completed process (text output)."""
    proc = subprocess.run([vlds, *args], cwd=cwd, capture_output=True, text=True, timeout=120, **kwargs)
    if check is not None and proc.returncode != check:
        raise AssertionError(f"vlds {' '.join(args)} exited {proc.returncode}, wanted {check}:\n{proc.stderr}")
    return proc


class FolderTest(unittest.TestCase):
    """A test with a fresh, empty working folder in self.folder."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="vlds-cli-")
        self.folder = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(data)

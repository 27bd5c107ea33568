"""vlds keygen and vlds publish --sign / --resign, against the real minisign program both ways."""
import gzip
import json
import os
import re
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from vlds_cli import FolderTest, run  # noqa: E402

DAY = 24 * 60 * 60


def minisign(*args):
    return subprocess.run(["minisign", *args], capture_output=True, text=True)


class Signing(FolderTest):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("src"))
        self.write("src/update.exe", b"UPDATER" * 1000)
        self.write("src/launch.ini", b"[update]\n")

    def manifest(self, tree="dst"):
        with gzip.open(self.path(tree + "/update.ini.gz"), "rt") as f:
            return f.read()

    def release(self, tree="dst"):
        text = self.manifest(tree)
        return {k: int(v) for k, v in re.findall(r"^(serial|expires)=(\d+)$", text, re.M)}

    def verify(self, pub, tree="dst"):
        """minisign -V of the tree's manifest: its trusted comment."""
        proc = minisign("-V", "-p", pub, "-m", self.path(tree + "/update.ini.gz"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout

    def test_keys_interoperate_with_minisign_both_ways(self):
        out = run(["keygen", "ours"], self.folder, check=0).stdout
        self.assertEqual(stat.S_IMODE(os.stat(self.path("ours.key")).st_mode), 0o600)
        with open(self.path("ours.pub")) as f:
            pub_line = f.read().split("\n")[1]
        self.assertIn("-DVLDS_RELEASE_KEYS=" + pub_line, out)
        # minisign signs with our secret key, and verifies with our public key.
        self.write("file", b"data")
        self.assertEqual(minisign("-S", "-s", self.path("ours.key"), "-m", self.path("file")).returncode, 0)
        self.assertEqual(minisign("-V", "-P", pub_line, "-m", self.path("file")).returncode, 0)
        # Our signatures verify with minisign, made with our key or with one of minisign's.
        self.assertEqual(minisign("-G", "-W", "-p", self.path("theirs.pub"), "-s", self.path("theirs.key")).returncode, 0)
        for name in ("ours", "theirs"):
            with self.subTest(name):
                run(["publish", "src", "dst", "--base-url", "http://x/", "--sign", name + ".key", "--serial", "42",
                     "--expires-days", "3"], self.folder, check=0)
                comment = self.verify(self.path(name + ".pub"))
                release = self.release()
                self.assertIn(f"serial:42\texpires:{release['expires']}", comment)
                self.assertEqual(release["serial"], 42)
                self.assertAlmostEqual(release["expires"], time.time() + 3 * DAY, delta=60)
        # The manifest vouches for each component by SHA-256 as well as MD5.
        self.assertRegex(self.manifest(), r"\[update\]\nurl=update.exe.gz\nmd5=[0-9a-f]{32}\nsha256=[0-9a-f]{64}\n")
        # An existing key pair is never replaced.
        with open(self.path("ours.key"), "rb") as f:
            before = f.read()
        self.assertIn("exists already", run(["keygen", "ours"], self.folder, check=1).stderr)
        with open(self.path("ours.key"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_unusable_secret_keys_are_refused_before_anything_is_written(self):
        run(["keygen", "k"], self.folder, check=0)
        with open(self.path("k.key")) as f:
            comment, line = f.read().split("\n")[:2]
        self.write("password.key", f"{comment}\nRWRTY0Iy{line[8:]}\n")  # key derivation "Sc": a password
        with open(self.path("k.key")) as f:
            self.write("readable.key", f.read())
        os.chmod(self.path("password.key"), 0o600)
        os.chmod(self.path("readable.key"), 0o644)
        cases = {"readable.key": "chmod 600", "password.key": "password", "missing.key": "no secret key file"}
        for key, reason in cases.items():
            with self.subTest(key):
                proc = run(["publish", "src", "dst", "--base-url", "http://x/", "--sign", key], self.folder, check=1)
                self.assertIn(reason, proc.stderr)
                self.assertFalse(os.path.exists(self.path("dst")))
        for bad in (["--expires-days", "0"], ["--serial", "x"], ["--sign"]):
            run(["publish", "src", "dst", "--base-url", "http://x/", *bad], self.folder, check=2)

    def test_resign_renews_serial_and_expiry_without_rebuilding(self):
        run(["keygen", "k"], self.folder, check=0)
        run(["publish", "src", "dst", "--base-url", "http://x/", "--sign", "k.key", "--serial", "5", "--block-size",
             "64", "--threads", "3"], self.folder, check=0)
        component = self.path("dst/patch/update.exe.gz")
        before = os.stat(component).st_mtime_ns
        old = self.manifest()
        run(["publish", "--resign", "k.key", "dst", "--expires-days", "30"], self.folder, check=0)
        release = self.release()
        self.assertGreaterEqual(release["serial"], int(time.time()) - 60)
        self.assertAlmostEqual(release["expires"], time.time() + 30 * DAY, delta=60)
        self.assertEqual(self.manifest().split("\n")[3:], old.split("\n")[3:])  # all but [release]
        self.assertEqual(self.manifest().count("[release]"), 1)
        self.assertEqual(os.stat(component).st_mtime_ns, before)
        self.verify(self.path("k.pub"))
        desc = json.loads(run(["descriptor", "--json", "dst/update.ini.gz.cng"], self.folder, check=0).stdout)
        with open(self.path("dst/update.ini.gz"), "rb") as f:
            self.assertEqual(desc["file_length"], len(f.read()))
        self.assertEqual((desc["block_size"], desc["thread_num"]), (64, 3))
        # A serial set far ahead stays ahead: the next re-signing goes above it.
        run(["publish", "--resign", "k.key", "dst", "--serial", "9999999999"], self.folder, check=0)
        run(["publish", "--resign", "k.key", "dst"], self.folder, check=0)
        self.assertEqual(self.release()["serial"], 10000000000)

        # Published again without a key, the tree keeps no signature of an older manifest.
        run(["publish", "src", "dst", "--base-url", "http://x/"], self.folder, check=0)
        self.assertFalse(os.path.exists(self.path("dst/update.ini.gz.minisig")))
        run(["publish", "--resign", "k.key", "nowhere"], self.folder, check=1)


if __name__ == "__main__":
    unittest.main()

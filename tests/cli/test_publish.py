"""vlds publish, descriptor and gunzip: the update server tree a release folder becomes."""
import gzip
import hashlib
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from vlds_cli import FolderTest, run  # noqa: E402


def md5(data):
    return hashlib.md5(data).hexdigest()


class Publish(FolderTest):
    def make_release(self):
        os.makedirs(self.path("src/versions/1.0.1"))
        os.makedirs(self.path("src/versions/2.3.45/sub"))
        self.files = {"update.exe": b"UPDATER" * 1000, "launcher.exe": os.urandom(70000),
                      "launch.ini": b"[update]\nurl=http://example/update/\n"}
        for name, data in self.files.items():
            self.write(f"src/{name}", data)
        self.write("src/versions/1.0.1/patch.dat", b"p1")
        self.write("src/versions/2.3.45/sub/patch.dat", b"p2")

    def test_tree(self):
        self.make_release()
        run(["publish", "src", "dst", "--base-url", "http://up.example:8080/game", "--block-size", "64",
             "--threads", "4"], self.folder, check=0)
        dst = self.path("dst")
        # Components, compressed, where the manifest says.
        for name, where in (("update.exe", "patch"), ("launcher.exe", "patch"), ("launch.ini", "")):
            with gzip.open(os.path.join(dst, where, name + ".gz")) as f:
                self.assertEqual(f.read(), self.files[name])
        with open(os.path.join(dst, "patch/2.3.45/sub/patch.dat"), "rb") as f:
            self.assertEqual(f.read(), b"p2")
        with gzip.open(os.path.join(dst, "update.ini.gz"), "rt") as f:
            manifest = f.read()
        self.assertIn("[update.url]\nurl=http://up.example:8080/game/patch/\n", manifest)
        self.assertIn(f"[update]\nurl=update.exe.gz\nmd5={md5(self.files['update.exe'])}\n", manifest)
        self.assertIn(f"[launch]\nurl=launcher.exe.gz\nmd5={md5(self.files['launcher.exe'])}\n", manifest)
        self.assertIn(f"[launch.ini]\nurl=launch.ini.gz\nmd5={md5(self.files['launch.ini'])}\n", manifest)
        self.assertIn("[version 1.0.1]\nurl=1.0.1/\nver=10001\n", manifest)
        self.assertIn("[version 2.3.45]\nurl=2.3.45/\nver=20345\n", manifest)
        self.assertLess(manifest.index("[update.url]"), manifest.index("[update]"))

        # The descriptor describes the compressed manifest, block by block.
        with open(os.path.join(dst, "update.ini.gz"), "rb") as f:
            compressed = f.read()
        out = json.loads(run(["descriptor", "--json", "dst/update.ini.gz.cng"], self.folder, check=0).stdout)
        self.assertEqual(out["file_name"], "update.ini.gz")
        self.assertEqual(out["file_md5"], md5(compressed))
        self.assertEqual(out["file_length"], len(compressed))
        self.assertEqual((out["block_size"], out["thread_num"]), (64, 4))
        blocks = [compressed[i:i + 64] for i in range(0, len(compressed), 64)]
        self.assertEqual(out["block_count"], len(blocks))
        self.assertEqual([b["md5"] for b in out["blocks"]], [md5(b) for b in blocks])
        self.assertEqual(out["blocks"][-1]["end"], len(compressed) - 1)
        self.assertFalse([n for n in os.listdir(dst) if n.endswith(".part") or n == "update.ini"])

    def test_release_errors(self):
        self.make_release()
        os.makedirs(self.path("src/versions/1.100.0"))
        proc = run(["publish", "src", "dst", "--base-url", "http://x/"], self.folder, check=1)
        self.assertIn("versions/1.100.0", proc.stderr)
        self.assertFalse(os.path.exists(self.path("dst/update.ini.gz.cng")))
        run(["publish", "src", "dst"], self.folder, check=2)
        run(["publish", "nowhere", "dst", "--base-url", "http://x/"], self.folder, check=1)
        run(["publish", "src", "dst", "--base-url", "http://x/", "--block-size", "0"], self.folder, check=2)
        # Too many blocks for a descriptor the launcher can fetch.
        os.rmdir(self.path("src/versions/1.100.0"))
        self.write("src/launcher.exe", os.urandom(1 << 20))
        for i in range(400):
            os.makedirs(self.path(f"src/versions/{i // 100}.{i % 100}.0"))
        proc = run(["publish", "src", "dst", "--base-url", "http://x/", "--block-size", "1"], self.folder, check=1)
        self.assertIn("--block-size", proc.stderr)

    def test_help(self):
        out = run(["publish", "--help"], self.folder, check=0).stdout
        self.assertIn("--base-url", out)


class Descriptor(FolderTest):
    def test_invalid_descriptors_give_their_reason(self):
        cases = {
            "<patch><file_name>../x</file_name></patch>": "not a plain file name",
            "<patch><file_name>x</file_name><file_md5>a</file_md5></patch>": "no /patch/file_length",
            "not xml": "no /patch/file_name",
        }
        for text, reason in cases.items():
            self.write("d", text)
            proc = run(["descriptor", "d"], self.folder, check=1)
            self.assertIn(reason, proc.stderr)
            proc = run(["descriptor", "--json", "d"], self.folder, check=1)
            self.assertEqual(json.loads(proc.stdout)["valid"], False)
        self.write("big", "x" * 70000)
        self.assertIn("longer than 65535", run(["descriptor", "big"], self.folder, check=1).stderr)
        run(["descriptor", "missing"], self.folder, check=1)


class Gunzip(FolderTest):
    def test_both_name_forms_and_damage(self):
        data = os.urandom(50000)
        self.write("a.gz", gzip.compress(data))
        run(["gunzip", "a.gz"], self.folder, check=0)
        self.write("b.gz", gzip.compress(data))
        run(["gunzip", "b"], self.folder, check=0)
        for name in ("a", "b"):
            with open(self.path(name), "rb") as f:
                self.assertEqual(f.read(), data)
            self.assertFalse(os.path.exists(self.path(name + ".gz")))
        self.write("c.gz", gzip.compress(data)[:-100])
        run(["gunzip", "c.gz"], self.folder, check=1)
        self.assertFalse(os.path.exists(self.path("c")))


if __name__ == "__main__":
    unittest.main()

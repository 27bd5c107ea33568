"""vlds publish, descriptor and gunzip: the update server tree a release folder becomes."""
import gzip
import hashlib
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from vlds_cli import FolderTest, run  # noqa: E402


def md5(data):
    return hashlib.md5(data).hexdigest()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_list(path):
    """(version, [(sha256, size, flag, path)], [removed path]) of a files.ini.gz."""
    with gzip.open(path, "rt") as f:
        text = f.read()
    version = re.search(r"^number=(.*)$", text, re.M).group(1)
    files = [tuple(line[5:].split(" ", 3)) for line in text.split("[removed]")[0].splitlines() if line.startswith("file=")]
    removed = [line[5:] for line in text.split("[removed]")[1].splitlines() if line.startswith("file=")]
    return version, files, removed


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
        # Each version's list names its files by content; the content is in the object store.
        self.assertEqual(read_list(os.path.join(dst, "patch/2.3.45/files.ini.gz")),
                         ("2.3.45", [(sha256(b"p2"), "2", "-", "sub/patch.dat")], ["patch.dat"]))
        with open(os.path.join(dst, "patch/objects", sha256(b"p2")), "rb") as f:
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

    def test_versions_share_their_contents(self):
        text = b"quest = open\n" * 5000
        blob = os.urandom(300_000)
        for version, files in (("1.0.0", {"a/text.ini": text, "blob.pak": blob, "old.txt": b"old"}),
                               ("1.0.1", {"a/text.ini": text, "blob.pak": blob, "b/same.ini": text, "new.txt": b"new"})):
            for rel, data in files.items():
                os.makedirs(os.path.dirname(self.path(f"r{version}/versions/{version}/{rel}")), exist_ok=True)
                self.write(f"r{version}/versions/{version}/{rel}", data)
        os.chmod(self.path("r1.0.1/versions/1.0.1/new.txt"), 0o755)
        # The first release, then one with only the next version, into the same tree.
        run(["publish", "r1.0.0", "dst", "--base-url", "http://x/", "--object-block-size", "65536"], self.folder, check=0)
        store = self.path("dst/patch/objects")
        first = set(os.listdir(store))
        # Compressible text is stored compressed, random bytes as they are; each with a descriptor.
        self.assertEqual(first, {sha256(text) + ".zst", sha256(text) + ".cng", sha256(blob), sha256(blob) + ".cng",
                                 sha256(b"old"), sha256(b"old") + ".cng"})
        out = json.loads(run(["descriptor", "--json", os.path.join(store, sha256(blob) + ".cng")], self.folder,
                             check=0).stdout)
        self.assertEqual((out["file_name"], out["file_length"], out["block_size"], out["thread_num"]),
                         (sha256(blob), len(blob), 65536, 4))
        self.assertEqual([b["md5"] for b in out["blocks"]], [md5(blob[i:i + 65536]) for i in range(0, len(blob), 65536)])

        proc = run(["publish", "r1.0.1", "dst", "--base-url", "http://x/"], self.folder, check=0)
        self.assertIn("1 new contents, 1 removed", proc.stdout)
        self.assertEqual(set(os.listdir(store)) - first, {sha256(b"new"), sha256(b"new") + ".cng"})
        version, files, removed = read_list(self.path("dst/patch/1.0.1/files.ini.gz"))
        self.assertEqual(files, [(sha256(text), str(len(text)), "-", "a/text.ini"),
                                 (sha256(text), str(len(text)), "-", "b/same.ini"),
                                 (sha256(blob), str(len(blob)), "-", "blob.pak"),
                                 (sha256(b"new"), "3", "x", "new.txt")])
        self.assertEqual(removed, ["old.txt"])

    def test_game_trees_hold_only_game_files(self):
        for name, make in (("launcher.exe", lambda p: self.write(p + "/launcher.exe", b"x")),
                           ("symbolic link", lambda p: os.symlink("/etc/passwd", self.path(p + "/passwd")))):
            with self.subTest(name):
                os.makedirs(self.path(f"{name}/versions/1.0.0"))
                make(f"{name}/versions/1.0.0")
                proc = run(["publish", name, "dst-" + name, "--base-url", "http://x/"], self.folder, check=1)
                self.assertIn(name, proc.stderr)
                self.assertFalse(os.path.exists(self.path(f"dst-{name}/update.ini.gz.cng")))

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

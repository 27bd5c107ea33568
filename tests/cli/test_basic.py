"""vlds config, version and md5, against the files they read and against md5sum."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from vlds_cli import FolderTest, run  # noqa: E402

DEFAULT_VERSION_XML = (b'<?xml version="1.0" encoding="UTF-8"?><version><major>1</major><minor>0</minor>'
                       b'<build_number>0</build_number></version>')


class Version(FolderTest):
    def test_empty_folder_writes_the_default_then_reads_it(self):
        first = run(["version"], self.folder, check=0)
        self.assertEqual(first.stdout, "0 1.0.0\n")
        with open(self.path("version.xml"), "rb") as f:
            self.assertEqual(f.read(), DEFAULT_VERSION_XML)
        second = run(["version", "--json"], self.folder, check=0)
        self.assertEqual(json.loads(second.stdout), {"number": 10000, "text": "1.0.0"})

    def test_bad_usage(self):
        proc = run(["version", "--bogus"], self.folder, check=2)
        self.assertIn("vlds:", proc.stderr)


class Config(FolderTest):
    def test_defaults(self):
        out = json.loads(run(["config", "--json"], self.folder, check=0).stdout)
        base = os.path.realpath(self.folder) + "/"
        self.assertEqual(set(out), {"update_url", "game_program", "config_tool", "dlc_tool", "operation_id",
                                    "news_url", "base_folder"})
        self.assertTrue(out["update_url"].startswith("http://") and out["update_url"].endswith("/update/"))
        self.assertTrue(out["news_url"].endswith("/link/00000115"))
        self.assertEqual(out["game_program"], base + "Valdor.exe")
        self.assertEqual(out["config_tool"], "ValdorConfigTool.exe")
        self.assertEqual(out["dlc_tool"], "ValdorDLCTools.exe")
        self.assertEqual(out["operation_id"], "0")
        self.assertEqual(out["base_folder"], base)

    def test_files_and_escaping(self):
        self.write("launch.ini", '[update]\nurl=http://up/"q"\\\n[exposition]\nabc=http://news/abc\n')
        self.write("den.dat", "[JointOperation]\nOperationId=abc\n")
        out = json.loads(run(["config", "--json"], self.folder, check=0).stdout)
        self.assertEqual(out["update_url"], 'http://up/"q"\\')
        self.assertEqual(out["operation_id"], "abc")
        self.assertEqual(out["news_url"], "http://news/abc")


class Md5(FolderTest):
    RFC1321 = [b"", b"a", b"abc", b"message digest", b"abcdefghijklmnopqrstuvwxyz",
               b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
               b"1234567890" * 8]

    def md5sum(self, names):
        return subprocess.run(["md5sum", *names], cwd=self.folder, capture_output=True, text=True,
                              check=True).stdout

    def test_agrees_with_md5sum(self):
        names = []
        for i, data in enumerate(self.RFC1321):
            names.append(f"rfc{i}")
            self.write(names[-1], data)
        # A large file whose length is no multiple of the block or of a read piece.
        with open(self.path("large"), "wb") as f:
            block = bytes(range(256)) * 4096
            for i in range(40):
                f.write(block[i:] + block[:i])
            f.write(b"tail")
        names.append("large")
        self.assertEqual(run(["md5", *names], self.folder, check=0).stdout, self.md5sum(names))

    def test_unreadable_file_fails_after_the_others(self):
        self.write("a", b"abc")
        self.write("b", b"")
        proc = run(["md5", "a", "missing", "b", "."], self.folder, check=1)
        self.assertEqual(proc.stdout, self.md5sum(["a", "b"]))
        self.assertIn("missing", proc.stderr)
        self.assertEqual(len(proc.stderr.strip().splitlines()), 2)

    def test_no_files_is_bad_usage(self):
        run(["md5"], self.folder, check=2)


if __name__ == "__main__":
    unittest.main()

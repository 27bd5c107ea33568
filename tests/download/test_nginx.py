"""vlds fetch against nginx: whole files, ranges, HEAD, Last-Modified, 404 and nginx's redirects."""
import calendar
import hashlib
import os
import tempfile
import unittest

from fetch_support import FolderTest, fetch, pattern
from peers import Nginx

DATA = pattern(300000)
MODIFIED = calendar.timegm((2001, 2, 3, 4, 5, 6))

REDIRECTS = """
location = /moved { return 301 /files/data.bin; }
location = /same-server { absolute_redirect off; return 302 /files/data.bin; }
location = /files/sub/up { absolute_redirect off; return 302 ../data.bin; }
location = /from-host { return 302 http://$http_host/files/data.bin; }
"""


class NginxTest(FolderTest):
    @classmethod
    def setUpClass(cls):
        root = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="vlds-www-"))
        os.makedirs(os.path.join(root, "files/sub"))
        data = os.path.join(root, "files/data.bin")
        with open(data, "wb") as f:
            f.write(DATA)
        os.utime(data, (MODIFIED, MODIFIED))
        cls.web = cls.enterClassContext(Nginx(root=root, locations=REDIRECTS))

    def url(self, path):
        return self.web.url + path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_whole_file_replaces_the_target_with_the_server_time(self):
        self.write("data.bin", b"older and longer content " * 20000)
        out, _ = fetch(self.folder, self.url("files/data.bin"), "data.bin", check=0)
        self.assertEqual(out, {"result": 0, "status": 200, "length": len(DATA), "received": len(DATA), "broken": 0})
        self.assertEqual(self.read("data.bin"), DATA)
        self.assertEqual(os.stat(self.path("data.bin")).st_mtime, MODIFIED)
        self.assertEqual(sorted(os.listdir(self.folder)), ["data.bin"])

    def test_file_name_from_the_url_into_a_folder(self):
        os.mkdir(self.path("in"))
        fetch(self.folder, self.url("files/data.bin"), "in", check=0)
        self.assertEqual(self.read("in/data.bin"), DATA)

    def test_missing_file_leaves_the_target_alone(self):
        self.write("data.bin", b"keep me")
        out, _ = fetch(self.folder, self.url("files/missing.bin"), "data.bin", check=1)
        self.assertEqual((out["result"], out["status"]), (3, 404))
        self.assertEqual(self.read("data.bin"), b"keep me")
        self.assertEqual(os.listdir(self.folder), ["data.bin"])

    def test_name_that_leaves_the_folder_is_refused_before_any_request(self):
        before = len(self.web.access_log())
        for url in (self.url("files/.."), self.url("files/")):
            out, _ = fetch(self.folder, url, check=1)
            self.assertEqual(out["result"], 3)
        self.assertEqual(len(self.web.access_log()), before)
        self.assertEqual(os.listdir(self.folder), [])

    def test_head(self):
        before = len(self.web.access_log())
        out, _ = fetch(self.folder, self.url("files/data.bin"), "--head", check=0)
        self.assertEqual((out["status"], out["length"]), (200, len(DATA)))
        self.assertIn('"HEAD /files/data.bin HTTP/1.1" 200', self.web.access_log(before + 1)[-1])
        out, _ = fetch(self.folder, self.url("files/missing.bin"), "--head", check=1)
        self.assertEqual((out["status"], out["length"]), (404, 0))

    def test_memory_ranges_and_capacity(self):
        cases = [  # (args, result, status, bytes stored)
            (["--range", "10-19"], 0, 206, DATA[10:20]),
            (["--range", "299990-0"], 0, 206, DATA[299990:]),
            (["--capacity", str(len(DATA) + 1)], 0, 206, DATA),
            (["--capacity", str(len(DATA))], 3, 206, None),  # the NUL after the bytes must fit too
            (["--range", "400000-0"], 3, 416, None),
        ]
        for args, result, status, stored in cases:
            with self.subTest(args=args):
                out, _ = fetch(self.folder, self.url("files/data.bin"), "out", "--memory", *args)
                self.assertEqual((out["result"], out["status"]), (result, status))
                if stored is not None:
                    self.assertEqual(self.read("out"), stored)
                    os.unlink(self.path("out"))
        self.assertFalse(os.path.exists(self.path("out")))

    def test_memory_digest(self):
        digest = hashlib.md5(DATA).hexdigest()
        fetch(self.folder, self.url("files/data.bin"), "--memory", "--expect-md5", digest, check=0)

    def test_stream_goes_on_after_what_is_there(self):
        self.write("part", DATA[:123456])
        out, _ = fetch(self.folder, self.url("files/data.bin"), "part", "--stream", "--start", "123456", check=0)
        self.assertEqual((out["status"], out["received"]), (206, len(DATA) - 123456))
        self.assertEqual(self.read("part"), DATA)

    def test_redirects(self):
        for path, location in (("moved", "absolute"), ("same-server", "/files/data.bin"),
                               ("files/sub/up", "../data.bin"), ("from-host", "built from the Host header")):
            with self.subTest(location=location):
                before = len(self.web.access_log())
                out, _ = fetch(self.folder, self.url(path), "--memory", check=0)
                self.assertEqual(out["received"], len(DATA))
                self.assertRegex(self.web.access_log(before + 2)[-1],
                                 rf'"GET /files/data.bin HTTP/1.1" 206 {len(DATA)} "{self.url(path)}"')


if __name__ == "__main__":
    unittest.main()

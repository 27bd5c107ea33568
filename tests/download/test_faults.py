"""vlds fetch against our fault server: the exact requests, and servers that break, loop,
stall or send what they should not. Every transfer must end, with the result the client owes."""
import base64
import os
import socket
import time
import unittest

from fetch_support import FolderTest, fetch, pattern, run
from peers import FaultServer, chunked, cut, endless_header, raw, redirect, reply, silent, stall, trickle

DATA = pattern(150000, seed=3)
COMMON = "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: HttpDownload/2.0\r\n"


class FaultTest(FolderTest):
    def setUp(self):
        super().setUp()
        self.fault = self.enterContext(FaultServer())

    def url(self, path):
        return self.fault.url + path.lstrip("/")

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Requests(FaultTest):
    def test_file_download_probes_then_gets(self):
        self.fault.route("/dir/f.bin", reply(DATA))
        fetch(self.folder, self.url("/dir/f.bin"), "f.bin", check=0)
        host = f"Host: 127.0.0.1:{self.fault.port}"  # the server's port is not 80
        self.assertEqual([r.raw.decode() for r in self.fault.requests], [
            f"GET /dir/f.bin HTTP/1.1\r\n{host}\r\n{COMMON}Connection: close\r\nRange: bytes=0-32\r\n\r\n",
            f"GET /dir/f.bin HTTP/1.1\r\n{host}\r\n{COMMON}Connection: close\r\n\r\n",
        ])

    def test_head_stream_and_memory_lines(self):
        self.fault.route("/f", reply(DATA))
        fetch(self.folder, self.url("/f"), "--head", check=0)
        fetch(self.folder, self.url("/f"), "out", "--stream", "--start", "1000", "--size", "2000", check=0)
        fetch(self.folder, self.url("/f"), "--memory", "--range", "5-9", check=0)
        self.assertEqual([r.raw.decode().split("\r\n")[0] for r in self.fault.requests],
                         ["HEAD /f HTTP/1.1", "GET /f HTTP/1.1", "GET /f HTTP/1.1"])
        self.assertEqual([r.header("Range") for r in self.fault.requests], [None, "bytes=1000-", "bytes=5-9"])
        # Whole chunks are written: at least the 2000 bytes asked for, at their offset.
        self.assertEqual(self.read("out")[:3000], b"\0" * 1000 + DATA[1000:3000])

    def test_authorization_and_referer_after_redirects(self):
        port = self.fault.port
        self.fault.route("/a", redirect("/b"))
        self.fault.route("/b", redirect(f"http://localhost:{port}/c"))  # another host name: no credentials
        self.fault.route("/c", reply(b"done"))
        out, _ = fetch(self.folder, self.url("/a"), "--memory", "--user", "ann:s3:cret", check=0)
        self.assertEqual(out["status"], 206)
        token = base64.b64encode(b"ann:s3:cret").decode()
        self.assertEqual([r.raw.decode() for r in self.fault.requests], [
            f"GET /a HTTP/1.1\r\nAuthorization: Basic {token}\r\nHost: 127.0.0.1:{port}\r\n{COMMON}"
            "Connection: close\r\nRange: bytes=0-\r\n\r\n",
            f"GET /b HTTP/1.1\r\nAuthorization: Basic {token}\r\nHost: 127.0.0.1:{port}\r\n{COMMON}"
            f"Referer: http://127.0.0.1:{port}/a\r\nConnection: close\r\nRange: bytes=0-\r\n\r\n",
            f"GET /c HTTP/1.1\r\nHost: localhost:{port}\r\n{COMMON}"
            f"Referer: http://127.0.0.1:{port}/b\r\nConnection: close\r\nRange: bytes=0-\r\n\r\n",
        ])

    def test_location_is_followed_as_written(self):
        self.fault.route("/old", redirect(f"HTTP://127.0.0.1:{self.fault.port}/Files/Data.BIN"))
        self.fault.route("/Files/Data.BIN", reply(b"case kept"))
        fetch(self.folder, self.url("/old"), "--memory", check=0)
        self.assertEqual(self.fault.requests[-1].target, "/Files/Data.BIN")

    def test_trace_masks_credentials(self):
        self.fault.route("/f", reply(b"x"))
        proc = run(["fetch", self.url("/f"), "--memory", "--trace", "--user", "ann:s3cret", "--proxy",
                    f"http://bob:pw@{self.fault.host}:{self.fault.port}"], self.folder, check=0)
        self.assertIn(f"Send:GET {self.url('/f')} HTTP/1.1\n", proc.stderr)
        self.assertIn("Proxy-Authorization: Basic ********", proc.stderr)
        self.assertIn("Authorization: Basic ********", proc.stderr)
        self.assertIn("Recv:HTTP/1.1 206 Partial Content", proc.stderr)
        for secret in ("s3cret", base64.b64encode(b"ann:s3cret").decode(), base64.b64encode(b"bob:pw").decode()):
            self.assertNotIn(secret, proc.stderr)


class BrokenBodies(FaultTest):
    def test_cut_short_then_whole(self):
        self.fault.route("/f", reply(DATA), cut(DATA, 1000), reply(DATA))
        out, _ = fetch(self.folder, self.url("/f"), "f", check=0)
        self.assertEqual((out["result"], out["broken"]), (0, 1))
        self.assertEqual(self.read("f"), DATA)
        self.assertEqual(len(self.fault.requests), 3)  # probe, cut, whole
        self.assertEqual(os.listdir(self.folder), ["f"])

    def test_always_cut_ends_after_five_repeats_and_keeps_the_target(self):
        self.write("f", b"the good old file")
        self.fault.route("/f", reply(DATA), cut(DATA, 70000))
        out, _ = fetch(self.folder, self.url("/f"), "f", check=1)
        self.assertEqual((out["result"], out["broken"]), (3, 6))
        self.assertEqual(len(self.fault.requests), 1 + 6)
        self.assertEqual(self.read("f"), b"the good old file")
        self.assertEqual(self.read("f.temp"), DATA[:70000])

    def test_memory_download_of_a_body_cut_short(self):
        self.fault.route("/f", cut(DATA, 100), reply(DATA))
        out, _ = fetch(self.folder, self.url("/f"), "out", "--memory", check=0)
        self.assertEqual((out["broken"], out["received"]), (1, len(DATA)))
        self.assertEqual(self.read("out"), DATA)

    def test_failed_stream_reports_what_it_stored_and_leaves_no_empty_file(self):
        for name, step, stored in (("not found", reply(b"gone", status=404, reason="Not Found"), 0),
                                   ("always cut", cut(DATA, 70000), 70000)):
            with self.subTest(name):
                self.fault.route("/f", step)
                out, _ = fetch(self.folder, self.url("/f"), "out", "--stream", "--size", str(len(DATA)), check=1)
                self.assertEqual((out["result"], out["received"]), (3, stored))
                self.assertEqual(os.listdir(self.folder), ["out"] if stored else [])
                if stored:
                    self.assertEqual(self.read("out"), DATA[:stored])
                    os.unlink(self.path("out"))

    def test_whole_answer_to_a_range_request(self):
        self.fault.route("/f", reply(DATA, ranges=False))
        self.write("part", DATA[:100])
        out, _ = fetch(self.folder, self.url("/f"), "part", "--stream", "--start", "100", check=0)
        self.assertEqual((out["status"], out["received"]), (200, len(DATA) - 100))
        self.assertEqual(self.read("part"), DATA)
        fetch(self.folder, self.url("/f"), "mem", "--memory", "--range", "1000-1999", check=0)
        self.assertEqual(self.read("mem"), DATA[1000:2000])

    def test_status_without_a_reason_and_a_long_header_line(self):
        long_line = b"X-Long: " + b"a" * (1023 - 8)  # exactly one line piece, then its CR LF
        self.fault.route("/ok", raw(b"HTTP/1.1 200 OK\r\n" + long_line + b"\r\nContent-Length: 5\r\n\r\nhello"))
        self.fault.route("/bad", raw(b"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello"))
        out, _ = fetch(self.folder, self.url("/ok"), "out", "--memory", check=0)
        self.assertEqual(self.read("out"), b"hello")
        out, _ = fetch(self.folder, self.url("/bad"), "--memory", check=1)
        self.assertEqual(out["result"], 3)


class ChunkedBodies(FaultTest):
    """Each answer through the four transfers: the right bytes, or a clean failure that leaves
    the target as it was; never wrong bytes with success."""

    TRANSFERS = (("file", []), ("stream", ["--stream", "--size", str(len(DATA))]), ("memory", ["--memory"]))

    def fetch_all(self, path):
        """{transfer: (printed object, bytes of its output file or None)} after each transfer."""
        results = {}
        for name, args in self.TRANSFERS:
            if name == "file":
                self.write(name, b"kept")
            out, _ = fetch(self.folder, self.url(path), name, *args)
            results[name] = (out, self.read(name) if os.path.exists(self.path(name)) else None)
            if name != "file" and results[name][1] is not None:
                os.unlink(self.path(name))
        return results

    def test_decoded_whatever_the_length_says(self):
        cases = [
            ("no length", chunked(DATA)),
            ("a length that the chunks override", chunked(DATA, headers=[("Content-Length", "10")])),
            ("sizes in capitals, with extensions", chunked(DATA, piece=40961, upper=True, extension=';n="v" ; x')),
            ("one-byte chunks", chunked(DATA[:700], piece=1)),
        ]
        for name, step in cases:
            with self.subTest(name):
                self.fault.route("/c", step)
                body = DATA[:700] if name == "one-byte chunks" else DATA
                for transfer, (out, data) in self.fetch_all("/c").items():
                    self.assertEqual((transfer, out["result"], out["received"], data),
                                     (transfer, 0, len(body), body))
                out, _ = fetch(self.folder, self.url("/c"), "--head", check=0)
                self.assertEqual((out["status"], out["length"]), (200, 0))  # no length before the end
                self.assertEqual(sorted(os.listdir(self.folder)), ["file"])

    def test_cut_malformed_or_other_codings_fail(self):
        cases = [  # (name, step, broken bodies of the file download)
            ("cut inside a chunk", chunked(DATA, cut_at=70000), 6),
            ("no last chunk", chunked(DATA, last=False), 6),
            ("size that is not hexadecimal", chunked(DATA, size_line=b"zz"), 0),
            ("size followed by other text", chunked(DATA, size_line=b"3e8 x"), 0),
            ("size beyond any transfer", chunked(DATA, size_line=b"1" + b"0" * 16), 0),
            ("an empty body", chunked(b""), 0),
            ("gzip coding", reply(DATA, headers=[("Transfer-Encoding", "gzip")], ranges=False), 0),
            ("gzip, then chunked", chunked(DATA, headers=[("Transfer-Encoding", "gzip")]), 0),
        ]
        for name, step, broken in cases:
            with self.subTest(name):
                self.fault.route("/c", step)
                results = self.fetch_all("/c")
                out, data = results["file"]
                self.assertEqual((out["result"], out["broken"], data), (3, broken, b"kept"))
                out, data = results["memory"]
                self.assertEqual((out["result"], data), (3, None))
                # A stream download that has the size it expects is done (so without the last
                # chunk); what a failed one stored stays, and is what it reports.
                out, data = results["stream"]
                if out["result"] == 0:
                    self.assertEqual(data, DATA)
                else:
                    self.assertEqual(out["result"], 3)
                    self.assertEqual(out["received"], len(data or b""))
                    self.assertEqual(data, None if not data else DATA[:len(data)])
                for leftover in os.listdir(self.folder):
                    if leftover not in ("file", "file.temp"):
                        self.fail(f"left {leftover}")

    def test_cut_then_whole(self):
        self.fault.route("/c", chunked(DATA, cut_at=5000), chunked(DATA))
        out, _ = fetch(self.folder, self.url("/c"), "out", "--memory", check=0)
        self.assertEqual((out["broken"], out["received"]), (1, len(DATA)))
        self.assertEqual(self.read("out"), DATA)


class SlowServers(FaultTest):
    def test_header_must_come_whole_within_three_receive_time_outs(self):
        # A byte every 0.3 s never lets a 1 s receive time-out pass, but the header never ends.
        self.fault.route("/h", trickle(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Pad: " + b"x" * 100, every=0.3))
        start = time.monotonic()
        out, _ = fetch(self.folder, self.url("/h"), "--head", "--timeout", "1000", check=1)
        seconds = time.monotonic() - start
        self.assertEqual(out["result"], 3)
        self.assertEqual(out["error"], "response header: timed out")
        self.assertGreater(seconds, 2.5)
        self.assertLess(seconds, 10)

    def test_a_body_below_the_rate_fails_like_a_broken_one(self):
        head = f"HTTP/1.1 200 OK\r\nContent-Length: {len(DATA)}\r\n\r\n".encode()
        self.fault.route("/f", reply(DATA), trickle(DATA, every=0.2, piece=20, at_once=head))
        self.write("f", b"kept")
        out, _ = fetch(self.folder, self.url("/f"), "f", "--speed-limit", "1000", "--speed-time", "1", check=1)
        self.assertEqual((out["result"], out["broken"]), (3, 6))
        self.assertIn("the body came slower than 1000 bytes/s for 1 s", out["error"])
        self.assertEqual(self.read("f"), b"kept")

    def test_every_failure_names_its_cause(self):
        with socket.socket() as s:  # a port nobody listens on
            s.bind(("127.0.0.1", 0))
            refused = f"http://127.0.0.1:{s.getsockname()[1]}/f"
        self.fault.route("/slow", silent())
        cases = [  # (url, arguments, error)
            (refused, ["--memory"], f"cannot connect to 127.0.0.1:{refused.split(':')[2][:-2]}: Connection refused"),
            (self.url("/missing"), ["--memory"], "status 404"),
            (self.url("/slow"), ["--memory", "--timeout", "300"], "response header: timed out"),
            (self.url("/missing"), ["f"], "status 404"),
            ("http://127.0.0.1:1/f", ["--head"], "cannot connect to 127.0.0.1:1: Connection refused"),
        ]
        for url, args, error in cases:
            with self.subTest(url=url, args=args):
                out, proc = fetch(self.folder, url, *args, check=1)
                self.assertEqual((out["result"], out["error"]), (3, error))
                self.assertIn(error, proc.stderr)


class BadServers(FaultTest):
    def memory(self, path, check=1):
        start = time.monotonic()
        out, _ = fetch(self.folder, self.url(path), "--memory", "--timeout", "300", check=check)
        return out, time.monotonic() - start

    def test_final_answers_are_not_repeated(self):
        cases = [  # (name, route, result, status, requests)
            ("redirect loop", redirect("/loop"), 3, 302, 21),  # the first request and 20 redirects
            ("redirect without Location", redirect(None), 3, 302, 1),
            ("no Content-Length", reply(b"no length", length=False), 3, 206, 1),
            ("empty body", reply(b"", status=200, ranges=False), 3, 200, 1),
            ("header without end", endless_header(), 3, 0, 1),
            ("not found", reply(b"gone", status=404, reason="Not Found"), 3, 404, 1),
        ]
        for name, step, result, status, requests in cases:
            with self.subTest(name):
                self.fault.requests.clear()
                self.fault.route("/loop", step)
                out, seconds = self.memory("/loop")
                self.assertEqual((out["result"], out["status"]), (result, status))
                self.assertEqual(len(self.fault.requests), requests)
                self.assertLess(seconds, 5)

    def test_empty_file_opens_no_temporary_file(self):
        self.fault.route("/f", reply(b"", ranges=False))
        out, _ = fetch(self.folder, self.url("/f"), "f", check=1)
        self.assertEqual((out["result"], out["status"], out["length"]), (3, 200, 0))
        self.assertEqual(os.listdir(self.folder), [])

    def test_server_error_then_success(self):
        self.fault.route("/f", reply(b"", status=503, reason="Busy"), reply(b"at last"))
        out, seconds = self.memory("/f", check=0)
        self.assertEqual((out["status"], out["received"]), (206, 7))
        self.assertEqual(len(self.fault.requests), 2)
        self.assertGreaterEqual(seconds, 1)  # the retry waits a second

    def test_silent_and_stalling_servers_time_out(self):
        for name, step in (("silent", silent()), ("stalls in the header", stall(b"HTTP/1.1 200 OK\r\nContent-Len"))):
            with self.subTest(name):
                self.fault.requests.clear()
                self.fault.route("/f", step)
                start = time.monotonic()
                self.write("f", b"kept")
                out, _ = fetch(self.folder, self.url("/f"), "f", "--timeout", "300", check=1)
                self.assertEqual((out["result"], out["status"]), (3, 0))
                self.assertEqual(len(self.fault.requests), 2)  # the probe and the download, no retry
                self.assertLess(time.monotonic() - start, 3)
                self.assertEqual(self.read("f"), b"kept")

    def test_bad_urls(self):
        for url, mode, result in (("", "--memory", 5), ("host-without-path", "--memory", 5),
                                  ("host-without-path", "--head", 3), ("http://h/a\x01b", "--memory", 5)):
            with self.subTest(url=url, mode=mode):
                out, _ = fetch(self.folder, url, mode, check=1)
                self.assertEqual(out["result"], result)
        run(["fetch"], self.folder, check=2)
        run(["fetch", "http://h/f", "--bogus"], self.folder, check=2)
        run(["fetch", "http://h/f", "--memory", "--stream"], self.folder, check=2)
        run(["fetch", "http://h/f", "--proxy", "gopher://h:1"], self.folder, check=2)


if __name__ == "__main__":
    unittest.main()

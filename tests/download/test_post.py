"""vlds fetch --post: the download library's POST against the support receiver (direct, behind
nginx, through an HTTP and a SOCKS 5 proxy) and against our fault server, where a POST must not
be repeated once the server may have acted on it."""
import os
import time
import unittest

from fetch_support import FolderTest, fetch, pattern
from peers import Dante, FaultServer, Nginx, SupportReceiver, Tinyproxy, cut, redirect, reply, silent

COMMON = "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: HttpDownload/2.0\r\n"
BOUNDARY = "ValdorSagaReport0123456789abcdef"
FORM_TYPE = "multipart/form-data; boundary=" + BOUNDARY


def form(name, contact, dx, sys_):
    """A report form as the hardware check makes it."""
    def field(disposition, data, kind="text/plain; charset=utf-8"):
        return (f"--{BOUNDARY}\r\nContent-Disposition: form-data; {disposition}\r\nContent-Type: {kind}\r\n\r\n"
                .encode() + data + b"\r\n")
    return (field('name="name"', name.encode()) + field('name="contact"', contact.encode())
            + field('name="dx"; filename="dx.txt.gz"', dx, "application/gzip")
            + field('name="sys"; filename="sys.txt.gz"', sys_, "application/gzip") + f"--{BOUNDARY}--\r\n".encode())


DX, SYS = pattern(30000, seed=1), pattern(50000, seed=2)
FORM = form("Ann Lee", "ann@example.com", DX, SYS)


class PostTest(FolderTest):
    def post(self, url, body, *args, check=None):
        self.write("body", body)
        return fetch(self.folder, url, "answer", "--post", self.path("body"), "--content-type", FORM_TYPE, *args,
                     check=check)

    def answer(self):
        with open(self.path("answer"), "rb") as f:
            return f.read()


class Receiver(PostTest):
    def setUp(self):
        super().setUp()
        self.receiver = self.enterContext(SupportReceiver())

    def assert_filed(self, count):
        reports = self.receiver.reports()
        self.assertEqual(len(reports), count)
        self.assertEqual([(r["number"], r["name"], r["contact"], r["files"]) for r in reports],
                         [(n + 1, "Ann Lee", "ann@example.com", {"dx.txt.gz": DX, "sys.txt.gz": SYS})
                          for n in range(count)])

    def front_nginx(self):
        """nginx in front of the receiver, with a bound on the body as a real front would have."""
        return self.enterContext(Nginx(root=self.folder, locations=(
            f"location /support/ {{ proxy_pass http://127.0.0.1:{self.receiver.port}; client_max_body_size 8m; }}")))

    def test_direct_behind_nginx_and_through_proxies(self):
        web = self.front_nginx()
        with Tinyproxy() as http_proxy, Dante() as socks:
            routes = [
                ("direct", self.receiver.url, ()),
                ("nginx", web.url + "support/report", ()),
                ("http proxy", self.receiver.url, ("--proxy", f"http://{http_proxy.host}:{http_proxy.port}")),
                ("socks 5", self.receiver.url, ("--proxy", f"socks5://{socks.host}:{socks.port}")),
            ]
            for number, (name, url, args) in enumerate(routes, 1):
                with self.subTest(route=name):
                    out, _ = self.post(url, FORM, *args, check=0)
                    self.assertEqual((out["result"], out["status"]), (0, 200))
                    self.assertEqual(self.answer(), f"{number}\n".encode())
        self.assert_filed(len(routes))

    def test_over_8_mib_is_refused_and_nothing_filed(self):
        big = form("Ann Lee", "ann@example.com", pattern(9 * 1024 * 1024), SYS)
        web = self.front_nginx()
        for url in (self.receiver.url, web.url + "support/report"):
            with self.subTest(url=url):
                out, _ = self.post(url, big, check=1)
                self.assertEqual((out["result"], out["status"]), (3, 413))
        self.assert_filed(0)


class Faults(PostTest):
    def setUp(self):
        super().setUp()
        self.fault = self.enterContext(FaultServer())
        self.url = self.fault.url + "support/report"

    def test_the_request_as_sent(self):
        self.fault.route("/support/report", reply(b"7\n"))
        out, _ = self.post(self.url, FORM, check=0)
        self.assertEqual(self.answer(), b"7\n")
        [request] = self.fault.requests
        self.assertEqual(request.raw.decode(), f"POST /support/report HTTP/1.1\r\nHost: 127.0.0.1:{self.fault.port}\r\n{COMMON}"
                         f"Connection: close\r\nContent-Type: {FORM_TYPE}\r\nContent-Length: {len(FORM)}\r\n\r\n")
        self.assertEqual(request.body, FORM)

    def test_repeated_only_when_the_server_cannot_have_acted(self):
        cases = [
            # (name, steps, exit code, requests made, body of the answer)
            ("503 then taken", [reply(b"", status=503, reason="Service Unavailable"), reply(b"8\n")], 0, 2, b"8\n"),
            ("answer cut short", [cut(b"12345678\n", 3), reply(b"9\n")], 1, 1, None),
            ("500", [reply(b"", status=500, reason="Internal Server Error"), reply(b"9\n")], 1, 1, None),
            ("302 is no place for a POST", [redirect("/elsewhere")], 1, 1, None),
        ]
        for name, steps, code, count, answer in cases:
            with self.subTest(case=name):
                self.fault.requests.clear()
                self.fault.route("/support/report", *steps)
                out, _ = self.post(self.url, FORM, check=code)
                self.assertEqual(len(self.fault.requests), count)
                self.assertTrue(all(r.method == "POST" and r.body == FORM for r in self.fault.requests))
                if answer is not None:
                    self.assertEqual(self.answer(), answer)

    def test_307_and_308_carry_the_body_to_the_new_place(self):
        for status in (307, 308):
            with self.subTest(status=status):
                self.fault.requests.clear()
                self.fault.route("/support/report", redirect("/support/v2", status=status))
                self.fault.route("/support/v2", reply(b"11\n"))
                self.post(self.url, FORM, check=0)
                self.assertEqual([(r.method, r.path, r.body) for r in self.fault.requests],
                                 [("POST", "/support/report", FORM), ("POST", "/support/v2", FORM)])

    def test_a_silent_server_ends_with_its_time_out(self):
        self.fault.route("/support/report", silent())
        start = time.monotonic()
        out, _ = self.post(self.url, FORM, "--timeout", "1000", check=1)
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(out["result"], 3)
        self.assertEqual(len(self.fault.requests), 1)

    def test_an_answer_larger_than_the_buffer_fails(self):
        self.fault.route("/support/report", reply(b"x" * 100))
        out, _ = self.post(self.url, FORM, "--capacity", "100", check=1)
        self.assertEqual(out["result"], 3)
        self.fault.route("/support/report", reply(b"x" * 99))
        self.post(self.url, FORM, "--capacity", "100", check=0)
        self.assertEqual(self.answer(), b"x" * 99)


if __name__ == "__main__":
    unittest.main()

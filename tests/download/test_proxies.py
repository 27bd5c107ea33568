"""vlds fetch through proxies: dante for SOCKS 4, 4a and 5, tinyproxy for HTTP, and our fault
server where the bytes of the negotiation or the proxy request matter."""
import base64
import os
import socket
import struct
import tempfile
import unittest

from fetch_support import FolderTest, fetch, pattern
from peers import Dante, FaultServer, Nginx, Tinyproxy, reply

DATA = pattern(200000, seed=7)
# A name with an empty label: the resolver refuses it at once, without asking the network.
UNRESOLVABLE = "no..such.host"


class ProxyTest(FolderTest):
    @classmethod
    def setUpClass(cls):
        root = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="vlds-www-"))
        with open(os.path.join(root, "data.bin"), "wb") as f:
            f.write(DATA)
        cls.web = cls.enterClassContext(Nginx(root=root))
        cls.data_url = cls.web.url + "data.bin"

    def fetched(self, *args, check=0):
        out, proc = fetch(self.folder, self.data_url, "out", *args, check=check)
        if check == 0:
            with open(self.path("out"), "rb") as f:
                self.assertEqual(f.read(), DATA)
        return out, proc


class Socks(ProxyTest):
    def test_dante_without_authentication(self):
        with Dante() as dante:
            for kind in ("socks4", "socks4a", "socks5"):
                with self.subTest(kind=kind):
                    out, _ = self.fetched("--proxy", f"{kind}://{dante.host}:{dante.port}")
                    self.assertEqual(out["received"], len(DATA))

    def test_dante_with_user_name_and_password(self):
        with Dante(username=True) as dante:
            self.fetched("--proxy", f"socks5://{dante.user}:{dante.password}@{dante.host}:{dante.port}")
            out, _ = self.fetched("--proxy", f"socks5://{dante.user}:wrong@{dante.host}:{dante.port}", check=1)
            self.assertEqual((out["result"], out["status"]), (3, 0))
            # Offering only "no authentication" to a proxy that wants a password: it accepts no
            # offered method (255), a failure.
            out, _ = self.fetched("--proxy", f"socks5://{dante.host}:{dante.port}", check=1)
            self.assertEqual((out["result"], out["status"]), (3, 0))

    def negotiate(self, target_host, proxy, mode="--memory", **script):
        """Fetches http://target_host:PORT/f through our fault server as a SOCKS proxy to itself;
        mode "--memory" retries failures, "--head" does not."""
        with FaultServer(**script) as fault:
            fault.route("/f", reply(b"through"))
            url = f"http://{target_host}:{fault.port}/f"
            out, _ = fetch(self.folder, url, mode, "--proxy", proxy.format(fault=fault))
            return out, fault

    def test_request_bytes(self):
        port = lambda fault: struct.pack(">H", fault.port)  # noqa: E731
        cases = [
            # SOCKS 4 sends the user id; SOCKS 4a sends a plain SOCKS 4 request for a name the
            # client resolves, and the name for one it cannot resolve; so does SOCKS 5.
            ("socks4://gamer@{fault.host}:{fault.port}", "localhost",
             lambda f: [b"\x04\x01" + port(f) + bytes([127, 0, 0, 1]) + b"gamer\0"]),
            ("socks4a://{fault.host}:{fault.port}", "localhost",
             lambda f: [b"\x04\x01" + port(f) + bytes([127, 0, 0, 1]) + b"\0"]),
            ("socks4a://{fault.host}:{fault.port}", UNRESOLVABLE,
             lambda f: [b"\x04\x01" + port(f) + bytes([0, 0, 0, 1]) + b"\0" + UNRESOLVABLE.encode() + b"\0"]),
            ("socks5://{fault.host}:{fault.port}", "127.0.0.1",
             lambda f: [b"\x05\x01\x00" + b"\x05\x01\x00\x01" + bytes([127, 0, 0, 1]) + port(f)]),
            ("socks5://{fault.host}:{fault.port}", UNRESOLVABLE,
             lambda f: [b"\x05\x01\x00" + b"\x05\x01\x00\x03" + bytes([len(UNRESOLVABLE)]) + UNRESOLVABLE.encode()
                        + port(f)]),
        ]
        for proxy, host, expected in cases:
            with self.subTest(proxy=proxy, host=host):
                out, fault = self.negotiate(host, proxy)
                self.assertEqual(out["result"], 0)
                self.assertEqual(fault.socks_log, expected(fault))
                self.assertEqual(fault.requests[0].header("Host"), f"{host}:{fault.port}")

    def test_socks5_password_method(self):
        out, fault = self.negotiate("127.0.0.1", "socks5://ann:pa:ss@{fault.host}:{fault.port}", socks_method=2)
        self.assertEqual(out["result"], 0)
        self.assertTrue(fault.socks_log[0].startswith(b"\x05\x02\x00\x02" + b"\x01\x03ann\x05pa:ss" + b"\x05\x01"))
        out, fault = self.negotiate("127.0.0.1", "socks5://ann:pw@{fault.host}:{fault.port}", "--head",
                                    socks_method=2, socks_auth_ok=False)
        self.assertEqual((out["result"], out["status"]), (3, 0))
        self.assertEqual(len(fault.socks_log), 1)

    def test_socks5_refusal_is_final_and_failures_are_retried(self):
        # A method that was not offered (2 without credentials) is a refusal: no retry.
        out, fault = self.negotiate("127.0.0.1", "socks5://{fault.host}:{fault.port}", socks_method=2)
        self.assertEqual(out["result"], 3)
        self.assertEqual(len(fault.socks_log), 1)
        # No acceptable method (255) is a failure like a lost connection: the memory download
        # tries four more times, a second apart.
        out, fault = self.negotiate("127.0.0.1", "socks5://{fault.host}:{fault.port}", socks_method=255)
        self.assertEqual(out["result"], 3)
        self.assertEqual(len(fault.socks_log), 5)
        # A connection the proxy does not grant: a failure too (here in a file download, which
        # does not retry).
        with FaultServer(socks_grant=False) as fault:
            fetch(self.folder, f"http://127.0.0.1:{fault.port}/f", "--proxy", f"socks4://{fault.host}:{fault.port}",
                  check=1)
            self.assertEqual(len(fault.socks_log), 2)  # the probe and the download

    def test_unreachable_proxy(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        out, _ = self.fetched("--proxy", f"socks5://127.0.0.1:{port}", check=1)
        self.assertEqual((out["result"], out["status"]), (3, 0))


class HttpProxy(ProxyTest):
    def test_tinyproxy(self):
        with Tinyproxy() as proxy:
            self.fetched("--proxy", f"http://{proxy.host}:{proxy.port}")
        with Tinyproxy(user="ann", password="s3cret") as proxy:
            self.fetched("--proxy", f"http://ann:s3cret@{proxy.host}:{proxy.port}")
            out, _ = self.fetched("--proxy", f"http://ann:wrong@{proxy.host}:{proxy.port}", check=1)
            self.assertEqual(out["result"], 3)
            self.assertIn(out["status"], (401, 407))

    def test_request_names_the_whole_url_and_authenticates(self):
        token = base64.b64encode(b"ann:s3cret").decode()
        server_token = base64.b64encode(b"bob:pw").decode()
        for url, host in (("http://origin.example/data.bin", "origin.example"),
                          ("http://origin.example:8080/data.bin", "origin.example:8080")):
            with self.subTest(url), FaultServer() as proxy:
                proxy.route("/data.bin", reply(b"via proxy"))
                fetch(self.folder, url, "--memory", "--proxy", f"http://ann:s3cret@{proxy.host}:{proxy.port}",
                      "--user", "bob:pw", check=0)
                self.assertEqual(proxy.requests[0].raw.decode(),
                                 f"GET {url} HTTP/1.1\r\n"
                                 f"Proxy-Authorization: Basic {token}\r\n"
                                 f"Authorization: Basic {server_token}\r\n"
                                 f"Host: {host}\r\n"
                                 "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                 "User-Agent: HttpDownload/2.0\r\nConnection: close\r\n"
                                 "Range: bytes=0-\r\n\r\n")


class DirectRequest(FolderTest):
    def test_host_names_a_port_other_than_80(self):
        # Through a SOCKS proxy the request is the one a server reached directly gets, for any
        # port the URL names (the fault server answers it whatever address was asked for).
        for port, host in ((80, "127.0.0.1"), (8080, "127.0.0.1:8080")):
            with self.subTest(port=port), FaultServer() as proxy:
                proxy.route("/data.bin", reply(b"direct"))
                fetch(self.folder, f"http://127.0.0.1:{port}/data.bin", "--memory", "--proxy",
                      f"socks5://{proxy.host}:{proxy.port}", check=0)
                self.assertEqual(proxy.requests[0].raw.decode(),
                                 f"GET /data.bin HTTP/1.1\r\nHost: {host}\r\n"
                                 "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                 "User-Agent: HttpDownload/2.0\r\nConnection: close\r\n"
                                 "Range: bytes=0-\r\n\r\n")

if __name__ == "__main__":
    unittest.main()

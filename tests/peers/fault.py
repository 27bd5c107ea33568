"""A server of our own that answers HTTP requests as each test scripts it, and speaks SOCKS to itself.

A step is a function step(connection, request, server) that answers one request on the
connection; the connection is closed after it. The step makers below build the usual ones."""
import socket
import socketserver
import threading
import urllib.parse

from ._daemon import HOST

_BODY_LIMIT = 16 * 1024 * 1024


class Request:
    """One request as the client sent it."""

    def __init__(self, raw, body=b""):
        self.raw = raw
        self.body = body
        lines = raw.decode("latin-1").split("\r\n")
        self.method, self.target, self.version = (lines[0].split(" ") + ["", "", ""])[:3]
        self.headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:] if line]
        self.path = urllib.parse.urlsplit(self.target).path if "://" in self.target else self.target

    def header(self, name):
        """The first value of a header, or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def range(self, length):
        """The (first, last) bytes a "Range: bytes=A-[B]" header asks for, or None without one."""
        value = self.header("Range")
        if not value or not value.startswith("bytes="):
            return None
        first, _, last = value[6:].partition("-")
        first = int(first)
        last = min(int(last), length - 1) if last else length - 1
        return first, last


def _head(status, reason, headers):
    lines = [f"HTTP/1.1 {status} {reason}"] + [f"{k}: {v}" for k, v in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def reply(body=b"", status=200, reason="OK", headers=(), length=True, ranges=True):
    """A complete answer. With ranges, a range request gets its part with 206 (or 416 when it
    starts past the end); without, it gets the whole body with status. length=False leaves
    out the Content-Length header."""
    def step(conn, request, server):
        code, why, data, extra = status, reason, body, list(headers)
        wanted = request.range(len(body)) if ranges and status == 200 else None
        if wanted is not None:
            first, last = wanted
            if first >= len(body):
                code, why, data = 416, "Range Not Satisfiable", b""
                extra.append(("Content-Range", f"bytes */{len(body)}"))
            else:
                code, why, data = 206, "Partial Content", body[first:last + 1]
                extra.append(("Content-Range", f"bytes {first}-{last}/{len(body)}"))
        if length:
            extra.append(("Content-Length", str(len(data))))
        conn.sendall(_head(code, why, [("Connection", "close")] + extra))
        if request.method != "HEAD":
            conn.sendall(data)
    return step


def cut(body, at, status=200):
    """Announces the whole body but sends only its first `at` bytes, then closes."""
    def step(conn, request, server):
        conn.sendall(_head(status, "OK", [("Content-Length", str(len(body))), ("Connection", "close")]))
        conn.sendall(body[:at])
    return step


def chunked(body, piece=1000, extension="", upper=False, headers=(), size_line=None, cut_at=None, last=True):
    """The whole body, status 200, in the chunked transfer coding: chunks of `piece` bytes whose
    size lines (hexadecimal, in capitals with upper) end with `extension`, then the last chunk
    and a trailer line. headers are added (a Content-Length, for instance). size_line replaces
    the first size line; cut_at closes the connection after that many bytes of the coded body;
    without last the body ends before its last chunk."""
    def step(conn, request, server):
        coded = b""
        for at in range(0, len(body), piece):
            data = body[at:at + piece]
            size = (f"{len(data):X}" if upper else f"{len(data):x}").encode()
            if at == 0 and size_line is not None:
                size = size_line
            coded += size + extension.encode("latin-1") + b"\r\n" + data + b"\r\n"
        if last:
            coded += b"0" + extension.encode("latin-1") + b"\r\nX-Trailer: done\r\n\r\n"
        conn.sendall(_head(200, "OK", [("Transfer-Encoding", "chunked"), ("Connection", "close")] + list(headers)))
        if request.method != "HEAD":
            conn.sendall(coded[:cut_at])
    return step


def trickle(data, every=1.0, piece=1, at_once=b""):
    """Sends at_once, then data `piece` bytes at a time, one piece every `every` seconds; then
    holds the connection until the client closes it or the server stops."""
    def step(conn, request, server):
        conn.sendall(at_once)
        for at in range(0, len(data), piece):
            if server.stopping.wait(every):
                return
            conn.sendall(data[at:at + piece])
        _hold(conn, server)
    return step


def raw(data):
    """Sends exactly these bytes."""
    def step(conn, request, server):
        conn.sendall(data)
    return step


def redirect(location, status=302):
    """A redirect to location (None: no Location header)."""
    headers = [("Content-Length", "0")] + ([("Location", location)] if location is not None else [])
    return raw(_head(status, "Found", headers))


def silent():
    """Reads the request and never answers (until the client or the server gives up)."""
    def step(conn, request, server):
        _hold(conn, server)
    return step


def stall(data):
    """Sends data (for instance half a header) and then nothing more."""
    def step(conn, request, server):
        conn.sendall(data)
        _hold(conn, server)
    return step


def endless_header(line=b"X-Filler: " + b"x" * 1000 + b"\r\n"):
    """A status line and then header lines that never end, until the client closes."""
    def step(conn, request, server):
        conn.sendall(b"HTTP/1.1 200 OK\r\n")
        try:
            while True:
                conn.sendall(line)
        except OSError:
            pass
    return step


def _hold(conn, server):
    """Keeps the connection open and quiet until the peer closes it or the server stops."""
    conn.settimeout(0.1)
    while not server.stopping.is_set():
        try:
            if conn.recv(4096) == b"":
                return
        except socket.timeout:
            continue
        except OSError:
            return


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        fault = self.server.fault
        conn = self.request
        conn.settimeout(30)
        try:
            data = self._recv(conn, 1)
            if data[:1] in (b"\x04", b"\x05"):
                data = self._socks(conn, data)
                if data is None:
                    return
            while b"\r\n\r\n" not in data:
                more = conn.recv(65536)
                if not more:
                    return
                data += more
            end = data.index(b"\r\n\r\n") + 4
            request = Request(data[:end])
            length = request.header("Content-Length")
            if length and length.isdigit() and int(length) <= _BODY_LIMIT:
                body = data[end:]
                while len(body) < int(length):
                    more = conn.recv(65536)
                    if not more:
                        break
                    body += more
                request.body = body
            with fault.lock:
                fault.requests.append(request)
                steps = fault.routes.get(request.path)
                if steps is None:
                    step = reply(b"not found", status=404, reason="Not Found")
                else:
                    count = fault.counts.get(request.path, 0)
                    fault.counts[request.path] = count + 1
                    step = steps[min(count, len(steps) - 1)]
            step(conn, request, fault)
        except OSError:
            pass

    @staticmethod
    def _recv(conn, count):
        data = b""
        while len(data) < count:
            more = conn.recv(count - len(data))
            if not more:
                raise OSError("closed")
            data += more
        return data

    def _until_nul(self, conn, log):
        data = b""
        while not data.endswith(b"\0"):
            data += self._recv(conn, 1)
        log += data
        return data[:-1]

    def _socks(self, conn, first):
        """Negotiates SOCKS as scripted; None when the connection ends there."""
        fault = self.server.fault
        # Kept from the start and grown before each answer, so that a client that has its
        # answer finds every byte it sent in the log.
        log = bytearray(first)
        with fault.lock:
            fault.socks_log.append(log)
        if first == b"\x04":
            rest = self._recv(conn, 7)
            log += rest
            self._until_nul(conn, log)
            if rest[3:6] == b"\0\0\0" and rest[6] != 0:  # SOCKS 4a: the host name follows
                self._until_nul(conn, log)
            conn.sendall(bytes([0, 90 if fault.socks_grant else 91, 0, 0, 0, 0, 0, 0]))
            return b"" if fault.socks_grant else None
        count = self._recv(conn, 1)
        log += count + self._recv(conn, count[0])
        conn.sendall(bytes([5, fault.socks_method]))
        if fault.socks_method == 2:
            version_and_length = self._recv(conn, 2)
            user = self._recv(conn, version_and_length[1])
            password_length = self._recv(conn, 1)
            password = self._recv(conn, password_length[0])
            log += version_and_length + user + password_length + password
            conn.sendall(bytes([1, 0 if fault.socks_auth_ok else 1]))
            if not fault.socks_auth_ok:
                return None
        elif fault.socks_method != 0:
            return None
        head = self._recv(conn, 4)
        log += head
        if head[3] == 1:
            log += self._recv(conn, 4)
        elif head[3] == 3:
            name_length = self._recv(conn, 1)
            log += name_length + self._recv(conn, name_length[0])
        log += self._recv(conn, 2)
        code = 0 if fault.socks_grant else 5
        conn.sendall(bytes([5, code, 0, 1, 127, 0, 0, 1, 0, 80]))
        return b"" if fault.socks_grant else None


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class FaultServer:
    """See the package's documentation."""

    host = HOST

    def __init__(self, socks_method=0, socks_auth_ok=True, socks_grant=True):
        self.socks_method = socks_method
        self.socks_auth_ok = socks_auth_ok
        self.socks_grant = socks_grant
        self.routes = {}
        self.counts = {}
        self.requests = []
        self.socks_log = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self._server = None
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def address(self):
        return (self.host, self.port)

    @property
    def url(self):
        return f"http://{self.host}:{self.port}/"

    def route(self, path, *steps):
        """Answers the requests for path with steps, one per request; the last one repeats."""
        with self.lock:
            self.routes[path] = list(steps)
            self.counts[path] = 0

    def requests_for(self, path):
        with self.lock:
            return [r for r in self.requests if r.path == path]

    def __enter__(self):
        self._server = _Server((self.host, 0), _Handler)
        self._server.fault = self
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        return False

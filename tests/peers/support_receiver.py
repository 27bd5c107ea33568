"""The support server's receiver of hardware reports, for the tests and the demo (standard library only).

It takes POST /support/report with multipart/form-data: the text fields "name" and "contact" and
the files "dx" and "sys" (named dx.txt.gz or dx.txt, sys.txt.gz or sys.txt). Each report is
filed under FOLDER/N/ (name.txt, contact.txt and the files under their own names) and the
answer is N, the report's number, in decimal. Bounded: a body over 8 MiB is refused with 413
before it is read, a request without a Content-Length gets 411, a body that is no such form
gets 400; other paths get 404, other methods 405.

    with SupportReceiver() as receiver:     # a temp folder and a free port of its own
        receiver.url                         # "http://127.0.0.1:PORT/support/report"
        receiver.reports()                   # [{"number": 1, "name": ..., "contact": ..., "files": {...}}]

    python3 tests/peers/support_receiver.py --port 8401 --folder DIR   # on its own, until stopped
"""
import argparse
import email.parser
import email.policy
import http.server
import os
import shutil
import tempfile
import threading

HOST = "127.0.0.1"
LIMIT = 8 * 1024 * 1024
FILE_NAMES = {"dx": ("dx.txt.gz", "dx.txt"), "sys": ("sys.txt.gz", "sys.txt")}


def parse_form(content_type, body):
    """The fields of a multipart/form-data body: {name: (filename or None, bytes)}, or None."""
    if not content_type.lower().startswith("multipart/form-data"):
        return None
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return None
    fields = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if name is None or name in fields:
            return None
        fields[name] = (part.get_filename(), part.get_payload(decode=True) or b"")
    return fields


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.answer(404 if self.path != "/support/report" else 405, "not here\n")

    def do_POST(self):
        if self.path != "/support/report":
            return self.answer(404, "not here\n")
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            return self.answer(411, "a length is needed\n")
        if int(length) > LIMIT:
            self.answer(413, "over 8 MiB\n")
            return self.drain(int(length))
        fields = parse_form(self.headers.get("Content-Type", ""), self.rfile.read(int(length)))
        if fields is None or "name" not in fields or "contact" not in fields:
            return self.answer(400, "a form with name and contact is needed\n")
        files = {}
        for field, allowed in FILE_NAMES.items():
            if field in fields:
                filename, data = fields[field]
                if filename not in allowed:
                    return self.answer(400, f"{field} must be one of {allowed}\n")
                files[filename] = data
        number = self.server.receiver.store(fields["name"][1], fields["contact"][1], files)
        self.answer(200, f"{number}\n")

    def drain(self, length):
        """Reads what the client still sends (a while at most), so that it gets to read the answer."""
        self.connection.settimeout(5)
        try:
            while length > 0:
                data = self.rfile.read1(min(length, 65536))
                if not data:
                    break
                length -= len(data)
        except OSError:
            pass


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class SupportReceiver:
    """See the module's documentation. folder: where the reports are filed (default: a temp
    folder removed again); port: a fixed port (default: a free one)."""

    host = HOST

    def __init__(self, folder=None, port=0):
        self._own_folder = folder is None
        self.folder = folder
        self._port = port
        self._lock = threading.Lock()
        self._server = None
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def url(self):
        return f"http://{self.host}:{self.port}/support/report"

    def store(self, name, contact, files):
        with self._lock:
            numbers = [int(n) for n in os.listdir(self.folder) if n.isdigit()]
            number = max(numbers, default=0) + 1
            partial = os.path.join(self.folder, f"{number}.part")
            os.makedirs(partial)
            for filename, data in [("name.txt", name), ("contact.txt", contact), *files.items()]:
                with open(os.path.join(partial, filename), "wb") as f:
                    f.write(data)
            os.rename(partial, os.path.join(self.folder, str(number)))
            return number

    def reports(self):
        """Every report filed, by number."""
        found = []
        with self._lock:
            for number in sorted((int(n) for n in os.listdir(self.folder) if n.isdigit())):
                folder = os.path.join(self.folder, str(number))
                content = {}
                for filename in os.listdir(folder):
                    with open(os.path.join(folder, filename), "rb") as f:
                        content[filename] = f.read()
                found.append({"number": number, "name": content.pop("name.txt").decode(),
                              "contact": content.pop("contact.txt").decode(), "files": content})
        return found

    def __enter__(self):
        if self._own_folder:
            self.folder = tempfile.mkdtemp(prefix="vlds-receiver-")
        os.makedirs(self.folder, exist_ok=True)
        self._server = _Server((self.host, self._port), _Handler)
        self._server.receiver = self
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        if self._own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False


def main():
    parser = argparse.ArgumentParser(description="Receives hardware reports at /support/report.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()
    with SupportReceiver(args.folder, args.port) as receiver:
        print(f"support receiver: {receiver.url}, reports in {args.folder}", flush=True)
        threading.Event().wait()


if __name__ == "__main__":
    main()

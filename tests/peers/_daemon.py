"""What the real peers share: a temp folder, a free port, starting and stopping the program."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HOST = "127.0.0.1"


def free_port():
    """A port nothing listens on at the moment (another process may still take it first)."""
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def _listening_inodes(port):
    """Inodes of the IPv4 sockets listening on port."""
    inodes = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                inodes.add(inode)
    return inodes


def _process_listens(pid, port):
    """Whether process pid itself holds a socket listening on port."""
    inodes = _listening_inodes(port)
    if not inodes:
        return False
    fd_dir = f"/proc/{pid}/fd"
    try:
        links = [os.readlink(os.path.join(fd_dir, fd)) for fd in os.listdir(fd_dir)]
    except OSError:
        return False
    return any(link.startswith("socket:[") and link[8:-1] in inodes for link in links)


class Daemon:
    """A program started on a free port with a configuration in a temp folder of its own.

    Subclasses set NAME and implement command(port) -> argv, writing what the program needs
    into self.folder first."""

    NAME = "daemon"
    START_SECONDS = 15

    host = HOST
    port = None
    folder = None
    _proc = None

    @property
    def address(self):
        return (self.host, self.port)

    def command(self, port):
        raise NotImplementedError

    # Files in the temp folder where the program writes its own log, besides its output.
    LOG_FILES = ()

    def log(self):
        """What the program wrote to its output and its logs, for failure messages."""
        text = ""
        for name in ("output.log", *self.LOG_FILES):
            try:
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    text += f.read()
            except OSError:
                pass
        return text

    # A port of the subclass's choosing (the demo's fixed addresses); None: any free port.
    fixed_port = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix=f"vlds-{self.NAME}-")
        try:
            for _ in range(1 if self.fixed_port else 5):
                if self._start(self.fixed_port or free_port()):
                    return self
            raise RuntimeError(f"{self.NAME} did not start:\n{self.log()}")
        except BaseException:
            self._stop()
            shutil.rmtree(self.folder, ignore_errors=True)
            raise

    def _start(self, port):
        # The program also ends when the process that started it dies without leaving the
        # context (a test killed at its time-out), instead of serving on for ever.
        argv = ["setpriv", "--pdeathsig", "TERM", "--", *self.command(port)]
        with open(os.path.join(self.folder, "output.log"), "ab") as out:
            self._proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                          cwd=self.folder, start_new_session=True)
        deadline = time.monotonic() + self.START_SECONDS
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                return False  # most likely the port was taken: try another one
            if _process_listens(self._proc.pid, port):
                self.port = port
                return True
            time.sleep(0.02)
        self._stop()
        raise RuntimeError(f"{self.NAME} did not listen within {self.START_SECONDS} s:\n{self.log()}")

    def _stop(self):
        if self._proc is None or self._proc.poll() is not None:
            return
        try:
            os.killpg(self._proc.pid, signal.SIGTERM)
            self._proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(self._proc.pid, signal.SIGKILL)
            self._proc.wait()
        except ProcessLookupError:
            self._proc.wait()

    def __exit__(self, *exc):
        self._stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

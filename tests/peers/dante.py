"""dante (danted), a SOCKS 4, 4a and 5 proxy to loopback addresses."""
import fcntl
import os
import pwd
import secrets
import shutil
import subprocess
import unittest

from ._daemon import Daemon

_CONF = """\
logoutput: {folder}/danted.log
internal: {host} port = {port}
external: {host}
clientmethod: none
socksmethod: {method}
{users}
client pass {{
    from: 127.0.0.0/8 to: 0.0.0.0/0
}}
socks pass {{
    from: 127.0.0.0/8 to: 127.0.0.0/8
    command: connect
}}
"""


class Dante(Daemon):
    NAME = "dante"
    LOG_FILES = ("danted.log",)
    USER = "vlds-socks"
    _LOCK = "/tmp/vlds-dante-user.lock"

    def __init__(self, username=False):
        self.username = username
        self.user = self.USER if username else None
        self.password = None
        self._lock = None

    def __enter__(self):
        if self.username:
            self._take_user()
        try:
            return super().__enter__()
        except BaseException:
            self._release_user()
            raise

    def __exit__(self, *exc):
        try:
            return super().__exit__(*exc)
        finally:
            self._release_user()

    def _take_user(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("SOCKS 5 passwords are checked against system users: creating one needs root")
        if shutil.which("useradd") is None or shutil.which("chpasswd") is None:
            raise unittest.SkipTest("useradd and chpasswd are needed to make the SOCKS 5 test user")
        self._lock = open(self._LOCK, "w")
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        try:
            pwd.getpwnam(self.USER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", self.USER],
                           check=True, capture_output=True)
        self.password = secrets.token_hex(12)
        subprocess.run(["chpasswd"], input=f"{self.USER}:{self.password}\n", text=True, check=True,
                       capture_output=True)

    def _release_user(self):
        if self._lock is not None:
            self._lock.close()
            self._lock = None

    def command(self, port):
        # As root: root throughout, so that the parent-death signal stays set (a change of user
        # would clear it) and the password database can be read.
        users = "user.privileged: root\nuser.unprivileged: root" if os.geteuid() == 0 else ""
        conf = self.write("danted.conf", _CONF.format(folder=self.folder, host=self.host, port=port, users=users,
                                                      method="username" if self.username else "none"))
        return ["danted", "-f", conf, "-p", os.path.join(self.folder, "danted.pid"), "-N", "1"]


"""tinyproxy, an HTTP proxy, optionally with Basic authentication."""
import os

from ._daemon import Daemon


class Tinyproxy(Daemon):
    NAME = "tinyproxy"

    def __init__(self, user=None, password=None):
        self.user = user
        self.password = password

    def command(self, port):
        lines = [
            f"Port {port}",
            f"Listen {self.host}",
            "Timeout 30",
            "MaxClients 50",
            "Allow 127.0.0.0/8",
            "DisableViaHeader Yes",
            "LogLevel Info",
            f'PidFile "{self.folder}/tinyproxy.pid"',
        ]
        if os.geteuid() == 0:
            # tinyproxy started as root insists on a user to become. Staying root keeps the
            # parent-death signal, which a change of user would clear.
            lines += ["User root", "Group root"]
        if self.user is not None:
            lines.append(f"BasicAuth {self.user} {self.password}")
        conf = self.write("tinyproxy.conf", "\n".join(lines) + "\n")
        return ["tinyproxy", "-d", "-c", conf]

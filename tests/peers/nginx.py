"""nginx serving a folder."""
import os
import time

from ._daemon import Daemon

_CONF = """\
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log info;
{user}
events {{ worker_connections 256; }}
http {{
    access_log {folder}/access.log;
    client_body_temp_path {folder}/client_body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    types {{
        text/html html htm; text/css css; text/plain txt ini; text/xml xml;
        application/javascript js; image/jpeg jpg jpeg; image/png png; image/bmp bmp;
    }}
    default_type application/octet-stream;
    sendfile on;
{http}
    server {{
        listen {host}:{port};
        server_name localhost;
        root "{root}";
{locations}
    }}
}}
"""


class Nginx(Daemon):
    NAME = "nginx"
    LOG_FILES = ("error.log",)

    def __init__(self, root, locations="", http="", port=None):
        self.root = os.path.abspath(root)
        self.fixed_port = port
        self.locations = locations
        self.http = http

    @property
    def url(self):
        return f"http://{self.host}:{self.port}/"

    def command(self, port):
        conf = self.write("nginx.conf", _CONF.format(
            folder=self.folder, host=self.host, port=port, root=self.root, locations=self.locations, http=self.http,
            user="user root root;" if os.geteuid() == 0 else ""))
        return ["nginx", "-p", self.folder, "-c", conf, "-e", os.path.join(self.folder, "error.log"),
                "-g", "daemon off;"]


    def access_log(self, at_least=0):
        """The lines of the access log, waiting up to 5 s until there are at_least of them
        (nginx writes a line just after the response has gone out)."""
        deadline = time.monotonic() + 5
        while True:
            try:
                with open(os.path.join(self.folder, "access.log"), errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError:
                lines = []
            if len(lines) >= at_least or time.monotonic() > deadline:
                return lines
            time.sleep(0.01)

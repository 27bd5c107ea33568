"""Real peers for the tests, on loopback, each in a temp folder of its own (standard library only).

    import sys; sys.path.insert(0, os.path.join(os.environ["VLDS_SOURCE_DIR"], "tests"))
    from peers import Nginx, Dante, Tinyproxy, FaultServer

Every peer is a context manager. Entering it writes the program's configuration into a fresh
temp folder, starts the program on 127.0.0.1 on a free port (chosen anew when another process
takes the port first), and waits until the program itself listens there; leaving it stops the
program and removes the folder; a program whose starter dies without leaving the context
ends too (parent-death signal). Each exposes `host` ("127.0.0.1"), `port` and `address`
((host, port)); a start that fails raises RuntimeError with the program's log.

Nginx(root, locations="", http="", port=None)
    A web server for the files under `root`, on `port` when one is given. `url` is its base address with a final "/"
    ("http://127.0.0.1:PORT/"), so `web.url + "update/"` names the folder root/update/.
    `locations` is put into the server block as it stands, for redirects and other rules:
        Nginx(root=tree, locations="location = /old { return 302 /new; }")
    `http` is put into the http block. `access_log(at_least=N)` gives the lines of the access
    log, waiting a little for the Nth (nginx writes a line just after its response).
    Started as root, nginx, dante and tinyproxy all stay root: `root` may be any folder.

Dante(username=False)
    A SOCKS 4, 4a and 5 proxy (danted) that connects to loopback addresses. With username=True
    it speaks only SOCKS 5 with user name and password (RFC 1929), checked by dante against
    the system's password database: the fixture then needs root, makes sure the system user
    `Dante.USER` exists, gives it a fresh password (`dante.password`) and holds a lock so that
    parallel tests do not change it underneath; without root it raises unittest.SkipTest.

Tinyproxy(user=None, password=None)
    An HTTP proxy; with user and password it asks for Basic authentication (407 otherwise).

FaultServer(socks_method=0, socks_auth_ok=True, socks_grant=True)
    An HTTP/1.1 server of our own for what real servers do not do on demand. Each path gets a
    script of steps, one per request, the last one repeated:
        fault.route("/f", cut(body, 500), reply(body))   # cut short once, then whole
    Steps: reply(...), chunked(...), cut(...), raw(...), redirect(...), silent(),
    endless_header(), stall(...), trickle(...); see fault.py. A path without a route answers
    404. `requests` lists what the clients sent (method, target, path, headers, raw bytes), in
    arrival order; a request whose target is a whole URL (as to an HTTP proxy) is routed by its
    path.
    It is also a SOCKS 4, 4a and 5 proxy to itself: a connection that starts with the byte 4
    or 5 is negotiated (choosing socks_method, accepting any password when socks_auth_ok,
    granting the connection when socks_grant), its bytes are kept in `socks_log`, and the
    HTTP request then comes on the same connection. A request's body (by its Content-Length,
    up to 16 MiB) is read before the step answers, into `body`.

SupportReceiver(folder=None, port=0)
    The support server's receiver of hardware reports (POST /support/report, bounded at
    8 MiB); `url`, `reports()`. See support_receiver.py; the demo runs it too.
"""
from .dante import Dante
from .fault import FaultServer, chunked, cut, endless_header, raw, redirect, reply, silent, stall, trickle
from .nginx import Nginx
from .support_receiver import SupportReceiver
from .tinyproxy import Tinyproxy

__all__ = ["Nginx", "Dante", "Tinyproxy", "FaultServer", "SupportReceiver", "reply", "chunked", "cut", "raw", "redirect",
           "silent", "endless_header", "stall", "trickle"]

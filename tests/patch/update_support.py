"""Shared support of the self-update tests: update server trees and game folders."""
import gzip
import hashlib
import json
import os
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(_HERE))                 # peers
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "cli"))  # vlds_cli

from vlds_cli import VLDS, VLDS_SIGNED, FolderTest, run  # noqa: E402,F401
from peers import Nginx  # noqa: E402

CHECK_FAILED, LAUNCHER, UPDATER, NEWER, NO_NEWER, LAUNCH_INI = 0x1001, 0x1, 0x10, 0x100, 0x1010, 0x10000


def md5(data):
    return hashlib.md5(data).hexdigest()


def descriptor(compressed, name="update.ini.gz", digest=None, block_size=4096, leave_out=()):
    """The descriptor text of a compressed manifest; leave_out drops elements by name."""
    blocks = "".join(md5(compressed[i:i + block_size]) for i in range(0, len(compressed), block_size))
    values = [("file_name", name), ("file_md5", digest or md5(compressed)), ("file_length", len(compressed)),
              ("block_size", block_size), ("thread_num", 1), ("blocks_md5", blocks)]
    body = "".join(f"<{k}>{v}</{k}>" for k, v in values if k not in leave_out)
    return f'<?xml version="1.0" encoding="UTF-8"?><patch>{body}</patch>'


class UpdateTest(FolderTest):
    """A server folder (self.server, served by the test's nginx) and a game folder (self.game),
    which sits in its own parent folder so that the engine's "updates/" lands beside it."""

    def setUp(self):
        super().setUp()
        self.server = self.path("server")
        self.game = self.path("root/game")
        os.makedirs(self.server)
        os.makedirs(self.game)

    def serve(self):
        """Serves the server folder with nginx for the rest of the test; self.url is its update/."""
        self.web = self.enterContext(Nginx(root=self.server))
        self.url = self.web.url + "update/"

    def serve_manifest(self, manifest, folder="update", **descriptor_args):
        """Puts a manifest text and its descriptor into server/folder/."""
        target = os.path.join(self.server, folder)
        os.makedirs(target, exist_ok=True)
        compressed = gzip.compress(manifest.encode())
        with open(os.path.join(target, "update.ini.gz"), "wb") as f:
            f.write(compressed)
        with open(os.path.join(target, "update.ini.gz.cng"), "w") as f:
            f.write(descriptor(compressed, **descriptor_args))

    def game_file(self, name, data=None):
        path = os.path.join(self.game, name)
        if data is None:
            with open(path, "rb") as f:
                return f.read()
        with open(path, "wb") as f:
            f.write(data)
        return path

    def check(self, url, command="check", expect=None, vlds=VLDS, **kwargs):
        """Runs vlds check (or update) --json in the game folder: the printed object."""
        proc = run([command, "--json", "--update-url", url], self.game, check=expect, vlds=vlds, **kwargs)
        return json.loads(proc.stdout)

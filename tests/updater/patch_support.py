"""Shared support of the patch program's tests: game trees of three versions published by
vlds publish, game folders, runs of update.exe, and what nginx's access log says was fetched."""
import hashlib
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(_HERE))  # peers
from peers import Nginx  # noqa: E402

VLDS = os.environ.get("VLDS_BIN", "vlds")
UPDATER = os.environ.get("VLDS_UPDATER_BIN", "update.exe")
BLOCK = 64 * 1024      # block size of the published objects
THREADS = 4            # connections their descriptors suggest
SLOW = "limit_rate 32k;"  # per request: a download that lasts long enough to be stopped


def _random(seed, size):
    return random.Random(seed).randbytes(size)


def _text(seed, lines):
    rng = random.Random(seed)
    return "".join(f"quest{rng.randrange(1000)} = {rng.choice(['open', 'closed', 'hidden'])}\n"
                   for _ in range(lines)).encode()


# The game trees: path -> (bytes, executable). 1.0.1 changes the game program, keeps the
# world, puts one content at two paths, adds a compressible and an empty file and removes a
# text; 1.2.0 grows the world to many blocks and removes more.
SHARED = _random(3, 100_000)
VERSIONS = {
    "1.0.0": {
        "Valdor.exe": (_random(1, 20_000), True),
        "data/world.pak": (_random(2, 600_000), False),
        "data/shared.dat": (SHARED, False),
        "readme.txt": (b"ValdorSaga 1.0.0\n", False),
        "docs/old.txt": (b"old notes\n", False),
    },
    "1.0.1": {
        "Valdor.exe": (_random(11, 24_000), True),
        "data/world.pak": (_random(2, 600_000), False),
        "data/shared.dat": (SHARED, False),
        "data/copy.dat": (SHARED, False),
        "data/quests.ini": (_text(12, 20_000), False),
        "empty.flag": (b"", False),
        "readme.txt": (b"ValdorSaga 1.0.1\n", False),
    },
    "1.2.0": {
        "Valdor.exe": (_random(11, 24_000), True),
        "data/world.pak": (_random(21, 1_500_000), False),
        "data/shared.dat": (SHARED, False),
        "data/quests.ini": (_text(22, 25_000), False),
        "tools/config.sh": (b"#!/bin/sh\necho config\n", True),
        "empty.flag": (b"", False),
    },
}
SAVE = ("saves/slot1.sav", b"the player's own progress")
LAUNCHER_FILES = {"launcher.exe": b"the launcher", "launch.ini": b"[update]\n"}


def number(version):
    major, minor, build = (int(p) for p in version.split("."))
    return major * 10000 + minor * 100 + build


def version_xml(version):
    major, minor, build = version.split(".")
    return (f'<?xml version="1.0" encoding="UTF-8"?><version><major>{major}</major><minor>{minor}</minor>'
            f'<build_number>{build}</build_number></version>').encode()


def write(path, data, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o755 if executable else 0o644)


def snapshot(folder):
    """Every entry under folder: path -> ("file", sha256, executable) or ("link", target)."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[rel] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                found[rel] = ("file", digest, bool(os.stat(path).st_mode & stat.S_IXUSR))
    return found


def tree_snapshot(version, *extra):
    """What a game folder at version holds: its tree, the save, the launcher's files and
    version.xml, and any (path, bytes[, executable]) given."""
    entries = {path: ("file", hashlib.sha256(data).hexdigest(), executable)
               for path, (data, executable) in VERSIONS[version].items()}
    for path, data, *executable in (SAVE, *LAUNCHER_FILES.items(), ("version.xml", version_xml(version)), *extra):
        entries[path] = ("file", hashlib.sha256(data).hexdigest(), bool(executable and executable[0]))
    return entries


def object_bytes(lines):
    """Bytes of objects (not descriptors) that nginx sent, by its access log lines."""
    total = 0
    for line in lines:
        m = re.search(r'"GET (\S+) HTTP/1\.1" (\d+) (\d+)', line)
        if m and "/objects/" in m.group(1) and not m.group(1).endswith(".cng"):
            total += int(m.group(3))
    return total


def needed_bytes(www, old, new):
    """Bytes of the stored objects that a game folder at old needs for new."""
    store = os.path.join(www, "update/patch/objects")
    needed = {hashlib.sha256(data).hexdigest() for path, (data, _) in VERSIONS[new].items()
              if data and VERSIONS[old].get(path, (None,))[0] != data}
    total = 0
    for sha in needed:
        name = sha + ".zst" if os.path.exists(os.path.join(store, sha + ".zst")) else sha
        total += os.path.getsize(os.path.join(store, name))
    return total


class PatchTest(unittest.TestCase):
    maxDiff = None

    """A release of the three versions published into www/update/ and served by nginx, a game folder at 1.0.0 in root/game with a saved game
    and the launcher's files, and a runtime folder of its own for the named mutexes."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="vlds-patch-")
        self.addCleanup(self._tmp.cleanup)
        self.folder = self._tmp.name
        self.www = self.path("www")
        for version, files in VERSIONS.items():
            for rel, (data, executable) in files.items():
                write(self.path(f"release/versions/{version}/{rel}"), data, executable)
        self.web = self.serve()
        subprocess.run([VLDS, "publish", self.path("release"), os.path.join(self.www, "update"), "--base-url",
                        self.web.url + "update/", "--object-block-size", str(BLOCK), "--object-threads",
                        str(THREADS)], check=True, stdout=subprocess.DEVNULL)
        self.game = self.path("root/game")
        self.make_game("1.0.0")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.path("runtime"), LANG="C.UTF-8")
        self.env.pop("LC_ALL", None)
        self.env.pop("DISPLAY", None)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)

    def path(self, rel):
        return os.path.join(self.folder, rel)

    def serve(self, objects=""):
        """nginx for the tree, with the given rules for the objects."""
        web = Nginx(root=self.www, locations=f"location /update/patch/objects/ {{ {objects} }}").__enter__()
        self.addCleanup(web.__exit__, None, None, None)
        return web

    def make_game(self, version):
        shutil.rmtree(self.game, ignore_errors=True)
        for rel, (data, executable) in VERSIONS[version].items():
            write(os.path.join(self.game, rel), data, executable)
        write(os.path.join(self.game, SAVE[0]), SAVE[1])
        for name, data in LAUNCHER_FILES.items():
            write(os.path.join(self.game, name), data)
        write(os.path.join(self.game, "version.xml"), version_xml(version))

    def address(self, version, web=None):
        return (web or self.web).url + f"update/patch/{version}/"

    def start(self, version, web=None, env=None):
        """update.exe --headless /v for version, running; its stderr is a pipe of text lines."""
        return subprocess.Popen([UPDATER, "--headless", "/v", self.address(version, web)], cwd=self.game,
                                env=env or self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def patch(self, version, expect=0, web=None, env=None):
        proc = self.start(version, web, env)
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, expect, err)
        return err

    def wait_line(self, proc, predicate, seconds=60):
        """Reads proc's stderr until a line satisfies predicate; the lines read."""
        lines = []
        for line in proc.stderr:
            lines.append(line)
            if predicate(line):
                return lines
        self.fail(f"update.exe ended without the line awaited:\n{''.join(lines)}")

    def assert_game(self, version, *extra):
        self.assertEqual(snapshot(self.game), tree_snapshot(version, *extra))
        self.assertFalse(os.path.exists(self.path("root/updates/patch")), "the staging folder stays")

"""update.exe against a tree made by vlds publish and served by nginx: patches, stops and resumes,
refusals, free space, the launcher hand-overs, and vlds verify."""
import gzip
import hashlib
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from patch_support import (BLOCK, SAVE, SLOW, THREADS, UPDATER, VERSIONS, VLDS, PatchTest, needed_bytes,  # noqa: E402
                           object_bytes, snapshot, tree_snapshot, write)


def creation_mask():
    """The umask of this process, which update.exe inherits, read without changing it."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1], 8) for line in f if line.startswith("Umask:"))


def percent(line):
    m = re.search(r"\((\d+)%\)", line)
    return int(m.group(1)) if m and "Downloading" in line else -1


class Patches(PatchTest):
    def test_each_version_in_turn(self):
        start = len(self.web.access_log())
        err = self.patch("1.0.1")
        self.assertIn("The game is now at version 1.0.1", err)
        self.assert_game("1.0.1")
        # Only what differs was fetched: not the world, which 1.0.1 keeps.
        world = hashlib.sha256(VERSIONS["1.0.0"]["data/world.pak"][0]).hexdigest()
        fetched = self.web.access_log(at_least=start + 1)[start:]
        self.assertFalse([line for line in fetched if world in line])
        self.assertTrue([line for line in fetched if "/objects/" in line])

        self.patch("1.2.0")
        self.assert_game("1.2.0")
        # The same version again changes nothing and fetches nothing.
        start = len(self.web.access_log())
        self.patch("1.2.0")
        self.assert_game("1.2.0")
        self.assertEqual(object_bytes(self.web.access_log()[start:]), 0)

    def test_stopped_download_resumes_with_what_it_had(self):
        total = needed_bytes(self.www, "1.0.1", "1.2.0")
        slow = self.serve(SLOW)
        for how in ("kill", "cancel"):
            with self.subTest(how):
                self.make_game("1.0.1")
                slow_mark = len(slow.access_log())
                proc = self.start("1.2.0", slow)
                self.wait_line(proc, lambda line: percent(line) >= 25)
                if how == "kill":
                    proc.kill()
                    proc.wait(30)
                else:
                    proc.send_signal(signal.SIGTERM)
                    _, err = proc.communicate(timeout=30)
                    self.assertEqual(proc.returncode, 1)
                    self.assertIn("cancelled", err)
                self.assertEqual(snapshot(self.game), tree_snapshot("1.0.1"))
                time.sleep(1)  # nginx logs the requests the stop broke off
                first = object_bytes(slow.access_log()[slow_mark:])
                mark = len(self.web.access_log())

                err = self.patch("1.2.0")
                self.assert_game("1.2.0")
                second = object_bytes(self.web.access_log()[mark:])
                # At most what was missing, and a block per connection that was cut short.
                self.assertLessEqual(second, total - first + THREADS * BLOCK)
                self.assertLess(second, total)
                # The progress counts what was there already.
                self.assertIn("were there already", err)

    def test_lost_network_keeps_the_verified_blocks(self):
        total = needed_bytes(self.www, "1.0.1", "1.2.0")
        self.make_game("1.0.1")
        slow = self.serve(SLOW)
        proc = self.start("1.2.0", slow)
        self.wait_line(proc, lambda line: percent(line) >= 25)
        slow.__exit__(None, None, None)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("The download failed", err)
        self.assertEqual(snapshot(self.game), tree_snapshot("1.0.1"))

        # Another server with the same tree: the objects are the same contents.
        self.patch("1.2.0")
        self.assert_game("1.2.0")
        self.assertLess(object_bytes(self.web.access_log()), total * 0.8)

    def test_killed_apply_is_completed_by_the_next_start(self):
        proc = self.start("1.0.1", env=dict(self.env, VLDS_TEST_PAUSE_APPLY="3"))
        self.wait_line(proc, lambda line: "paused" in line)
        # While one runs, a second patch program ends at once.
        second = subprocess.run([UPDATER, "--headless", "/v", self.address("1.0.1")], cwd=self.game, env=self.env,
                                capture_output=True, text=True, timeout=10)
        self.assertEqual(second.returncode, 1)
        self.assertIn("another patch program is running", second.stderr)
        proc.kill()
        proc.wait(30)
        half = snapshot(self.game)
        self.assertNotIn(half, (tree_snapshot("1.0.0"), tree_snapshot("1.0.1")))
        with open(os.path.join(self.game, "version.xml"), "rb") as f:
            self.assertIn(b"<minor>0</minor><build_number>0</build_number>", f.read())

        self.patch("1.0.1")
        self.assert_game("1.0.1")


class Refusals(PatchTest):
    def serve_list(self, version, files, removed=()):
        """A file list of our own making for version, at www/update/patch/VERSION/."""
        text = f"[version]\nnumber={version}\n[files]\n"
        for path, data in files:
            text += f"file={hashlib.sha256(data).hexdigest()} {len(data)} - {path}\n"
        text += "[removed]\n" + "".join(f"file={path}\n" for path in removed)
        write(os.path.join(self.www, f"update/patch/{version}/files.ini.gz"), gzip.compress(text.encode()))

    def object_path(self, data):
        sha = hashlib.sha256(data).hexdigest()
        store = os.path.join(self.www, "update/patch/objects")
        return os.path.join(store, sha), os.path.join(store, sha + ".cng")

    def tamper(self, data, descriptor_too):
        """Changes one byte in the middle of the (uncompressed) object of data, keeping its
        length; with descriptor_too the descriptor is made to match the tampered bytes."""
        path, cng = self.object_path(data)
        with open(path, "r+b") as f:
            f.seek(len(data) // 2)
            byte = f.read(1)
            f.seek(len(data) // 2)
            f.write(bytes([byte[0] ^ 0xFF]))
        if descriptor_too:
            with open(path, "rb") as f:
                stored = f.read()
            blocks = "".join(hashlib.md5(stored[i:i + BLOCK]).hexdigest() for i in range(0, len(stored), BLOCK))
            with open(cng, "r") as f:
                text = f.read()
            text = re.sub(r"<file_md5>\w+</file_md5>", f"<file_md5>{hashlib.md5(stored).hexdigest()}</file_md5>", text)
            text = re.sub(r"<blocks_md5>\w+</blocks_md5>", f"<blocks_md5>{blocks}</blocks_md5>", text)
            with open(cng, "w") as f:
                f.write(text)

    def plant_links(self, outside):
        """The game's data folder and readme replaced by symbolic links to a folder outside."""
        shutil.copytree(os.path.join(self.game, "data"), outside)
        shutil.rmtree(os.path.join(self.game, "data"))
        os.symlink(outside, os.path.join(self.game, "data"))

    def test_each_is_refused_and_the_game_stays(self):
        world = VERSIONS["1.2.0"]["data/world.pak"][0]
        outside = self.path("outside")
        cases = [
            # name, version, set-up, words of the message (one or several), objects may be fetched
            ("tampered object", "1.2.0", lambda: self.tamper(world, False), ("download failed", "digest mismatch"),
             True),
            ("tampered object and descriptor", "1.2.0", lambda: self.tamper(world, True), "does not match the list", True),
            ("path with ..", "9.0.0", lambda: self.serve_list("9.0.0", [("../x", b"x")]), '"../x"', False),
            ("absolute path", "9.0.1", lambda: self.serve_list("9.0.1", [("/tmp/x", b"x")]), "absolute", False),
            ("launcher file", "9.0.2", lambda: self.serve_list("9.0.2", [("update.exe", b"x")]), "launcher's own", False),
            ("removed path with ..", "9.0.3",
             lambda: self.serve_list("9.0.3", [("a.txt", b"x")], removed=["docs/../../x"]), '".."', False),
            ("linked folder", "1.0.1", lambda: self.plant_links(outside), "symbolic link", False),
            ("linked file", "1.0.1",
             lambda: os.replace(self.path("root/link"), os.path.join(self.game, "readme.txt")), "symbolic link", False),
        ]
        write(os.path.join(outside + "-file", "secret.txt"), b"not the game's")
        store = os.path.join(self.www, "update/patch/objects")
        shutil.copytree(store, self.path("store"))
        for name, version, prepare, words, fetches in cases:
            with self.subTest(name):
                shutil.rmtree(store)
                shutil.copytree(self.path("store"), store)
                shutil.rmtree(self.path("root/updates"), ignore_errors=True)
                self.make_game("1.0.0")
                shutil.rmtree(outside, ignore_errors=True)
                os.symlink(outside + "-file/secret.txt", self.path("root/link"))
                prepare()
                before = snapshot(self.game), snapshot(outside + "-file")
                outside_before = snapshot(outside) if os.path.isdir(outside) else None
                mark = len(self.web.access_log())
                err = self.patch(version, expect=1)
                for phrase in (words,) if isinstance(words, str) else words:
                    self.assertIn(phrase, err)
                self.assertEqual((snapshot(self.game), snapshot(outside + "-file")), before)
                if outside_before is not None:
                    self.assertEqual(snapshot(outside), outside_before)
                if not fetches:
                    self.assertEqual([line for line in self.web.access_log()[mark:] if "/objects/" in line], [])
                if os.path.lexists(self.path("root/link")):
                    os.unlink(self.path("root/link"))

    def test_too_little_space_is_said_and_changes_nothing(self):
        if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"]).returncode != 0:
            self.skipTest("a file system of our own size needs root")
        # The game folder and its updates folder on a 2 MB file system, which cannot hold 1.2.0.
        small = self.path("small")
        os.makedirs(small)
        script = ('mount -t tmpfs -o size=2m tmpfs "$1" && cp -a "$2" "$1/game" && cd "$1/game" && '
                  '{ "$3" --headless /v "$4"; echo "exit $?"; } && find "$1/game" -type f | sort | xargs sha256sum')
        proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", small, self.game,
                               UPDATER, self.address("1.2.0")], env=self.env, capture_output=True, text=True,
                              timeout=120)
        self.assertIn("exit 1", proc.stdout, proc.stderr)
        self.assertIn("Not enough free disk space", proc.stderr)
        files = {line.split()[1].split("/game/", 1)[1]: line.split()[0] for line in proc.stdout.splitlines()[1:]}
        self.assertEqual(files, {path: entry[1] for path, entry in tree_snapshot("1.0.0").items()})


class LauncherHandovers(PatchTest):
    def run_updater(self, *args):
        return subprocess.run([UPDATER, *args], cwd=self.game, env=self.env, capture_output=True, text=True, timeout=60)

    def test_new_launcher_from_the_temp_folder(self):
        new = self.path("root/updates/TEMP/launcher.exe")
        launcher = os.path.join(self.game, "launcher.exe")
        # The new launcher takes the bits of the one it replaces; with none, 0755 less the umask.
        for bits, mode in ((0o750, 0o750), (None, 0o755 & ~creation_mask())):
            with self.subTest(bits=bits):
                if bits is None:
                    os.remove(launcher)
                else:
                    os.chmod(launcher, bits)
                write(new, b"launcher 2.0")
                proc = self.run_updater("/l", new)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                with open(launcher, "rb") as f:
                    self.assertEqual(f.read(), b"launcher 2.0")
                self.assertTrue(os.access(launcher, os.X_OK))
                self.assertEqual(stat.S_IMODE(os.stat(launcher).st_mode), mode)
                self.assertFalse(os.path.exists(new))
        # Any other file is refused and stays where it is.
        for other in (os.path.join(self.game, "readme.txt"), self.path("root/updates/TEMP/other.exe")):
            write(other, b"not a launcher")
            proc = self.run_updater("/l", other)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("is not launcher.exe in", proc.stderr)
            self.assertTrue(os.path.exists(other))
        with open(launcher, "rb") as f:
            self.assertEqual(f.read(), b"launcher 2.0")

    def test_renamed_launcher_waits_for_its_end(self):
        # A "launcher" under another name that runs for a moment: update.exe waits for its end.
        # It replaces the launcher.exe there and keeps its own permission bits: it is a program.
        renamed = os.path.join(self.game, "valdor.bin")
        shutil.copy("/bin/sleep", renamed)
        os.chmod(renamed, 0o750)
        running = subprocess.Popen([renamed, "2"])
        started = time.monotonic()
        proc = self.run_updater("/t", renamed)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIsNotNone(running.poll())
        self.assertGreater(time.monotonic() - started, 1.5)
        self.assertFalse(os.path.exists(renamed))
        with open(os.path.join(self.game, "launcher.exe"), "rb") as f, open("/bin/sleep", "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.game, "launcher.exe")).st_mode), 0o750)
        # A file outside the game folder is never moved into it.
        outside = self.path("valdor.bin")
        shutil.copy("/bin/sleep", outside)
        proc = self.run_updater("/t", outside)
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(os.path.exists(outside))

    def test_usage(self):
        for args in ((), ("/v",), ("/x", "y"), ("/v", "a", "b"), ("/v", ""), ("/l", ""), ("/t", "")):
            self.assertEqual(self.run_updater(*args).returncode, 2)


class Verify(PatchTest):
    def verify(self, *args, expect):
        proc = subprocess.run([VLDS, "verify", "--json", "--update-url", self.web.url + "update/", *args],
                              cwd=self.game, env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(proc.returncode, expect, proc.stderr)
        return json.loads(proc.stdout)

    def test_names_the_damaged_files_and_repairs_them(self):
        self.patch("1.0.1")
        self.assertEqual(self.verify(expect=0)["differences"], [])
        # Damage: same size other bytes, a missing file, a lost executable bit, another size.
        with open(os.path.join(self.game, "data/world.pak"), "r+b") as f:
            f.seek(1000)
            f.write(b"\0" * 10)
        os.unlink(os.path.join(self.game, "data/copy.dat"))
        os.chmod(os.path.join(self.game, "Valdor.exe"), 0o644)
        with open(os.path.join(self.game, "readme.txt"), "ab") as f:
            f.write(b"more")
        out = self.verify(expect=1)
        self.assertEqual(out["version"], "1.0.1")
        self.assertEqual(sorted((d["path"], d["what"]) for d in out["differences"]),
                         [("Valdor.exe", "executable bit differs"), ("data/copy.dat", "missing"),
                          ("data/world.pak", "content differs"), ("readme.txt", "size differs")])

        out = self.verify("--repair", expect=0)
        self.assertEqual(out["repaired"], 4)
        self.assertEqual(self.verify(expect=0)["differences"], [])
        self.assert_game("1.0.1")
        with open(os.path.join(self.game, SAVE[0]), "rb") as f:
            self.assertEqual(f.read(), SAVE[1])


if __name__ == "__main__":
    unittest.main()

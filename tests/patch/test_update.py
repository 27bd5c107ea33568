"""vlds update against a tree made by vlds publish: components replaced, verified, or left alone."""
import gzip
import hashlib
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from update_support import LAUNCH_INI, LAUNCHER, NEWER, NO_NEWER, UPDATER, UpdateTest, run  # noqa: E402
from peers import FaultServer, Nginx, cut, reply  # noqa: E402

NEW = {"update.exe": b"patch program 2.0\n" * 500, "launcher.exe": b"launcher 2.0\n" * 800,
       "launch.ini": b"[update]\nurl=http://example/update/\nstart=Valdor.exe\n"}
OLD = {"update.exe": b"patch program 1.0\n", "launcher.exe": b"launcher 1.0\n", "launch.ini": b"[update]\n"}


class Update(UpdateTest):
    def setUp(self):
        super().setUp()
        self.web = Nginx(root=self.server).__enter__()
        self.addCleanup(self.web.__exit__, None, None, None)
        self.url = self.web.url + "update/"
        os.makedirs(self.path("release/versions/1.0.1"))
        for name, data in NEW.items():
            with open(self.path("release/" + name), "wb") as f:
                f.write(data)
        with open(self.path("release/versions/1.0.1/patch.dat"), "wb") as f:
            f.write(b"patch")
        run(["publish", "release", os.path.join(self.server, "update"), "--base-url", self.url], self.folder, check=0)

    def stale(self, *names):
        for name in NEW:
            self.game_file(name, OLD[name] if name in names else NEW[name])

    def test_replaces_update_exe_and_launch_ini(self):
        self.stale("update.exe", "launch.ini")
        out = self.check(self.url, "update", expect=0)
        self.assertEqual(out["result"], UPDATER | LAUNCH_INI | NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", True), ("launch.ini", True)])
        self.assertEqual(self.game_file("update.exe"), NEW["update.exe"])
        self.assertEqual(self.game_file("launch.ini"), NEW["launch.ini"])
        self.assertEqual(out["patch"], self.url + "patch/1.0.1/")
        # Nothing is left to replace now.
        self.assertEqual(self.check(self.url)["result"], NEWER)

    def test_verifies_a_new_launcher_and_leaves_it_for_the_patch_program(self):
        self.stale("launcher.exe", "launch.ini")
        out = self.check(self.url, "update", expect=0)
        self.assertEqual(out["result"], LAUNCHER | LAUNCH_INI | NEWER)
        # A new launcher ends the steps: the patch program takes over, launch.ini waits.
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("launcher.exe", True)])
        verified = out["launcher"]
        self.assertEqual(verified, self.path("root/updates/TEMP/launcher.exe"))
        with open(verified, "rb") as f:
            self.assertEqual(f.read(), NEW["launcher.exe"])
        self.assertEqual(self.game_file("launcher.exe"), OLD["launcher.exe"])
        self.assertEqual(self.game_file("launch.ini"), OLD["launch.ini"])

    def test_tampered_component_fails_and_leaves_the_old_file(self):
        self.stale("update.exe")
        with open(os.path.join(self.server, "update/patch/update.exe.gz"), "wb") as f:
            f.write(gzip.compress(b"not what the manifest says"))
        out = self.check(self.url, "update", expect=1)
        self.assertEqual(out["result"], UPDATER | NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", False)])
        self.assertEqual(self.game_file("update.exe"), OLD["update.exe"])

    def test_nothing_to_update(self):
        self.stale()
        shutil.rmtree(os.path.join(self.server, "update/patch/1.0.1"))
        out = self.check(self.url, "update", expect=0)
        self.assertEqual(out["result"], NEWER)
        self.assertEqual(out["steps"], [])


class ServerStopsMidComponent(UpdateTest):
    def test_game_folder_untouched(self):
        # The tree of vlds publish, served by a server that breaks off the component each time.
        os.makedirs(self.path("release"))
        with open(self.path("release/update.exe"), "wb") as f:
            f.write(NEW["update.exe"])
        run(["publish", "release", self.path("tree"), "--base-url", "http://unused/"], self.folder, check=0)

        def body(name):
            with open(self.path("tree/" + name), "rb") as f:
                return f.read()
        self.game_file("update.exe", OLD["update.exe"])
        with FaultServer() as fault:
            url = f"http://127.0.0.1:{fault.port}/"
            manifest = gzip.decompress(body("update.ini.gz")).replace(b"http://unused/patch/", url.encode())
            compressed = gzip.compress(manifest)
            digest = hashlib.md5(compressed).hexdigest()
            fault.route("/update.ini.gz.cng", reply(
                f"<patch><file_name>update.ini.gz</file_name><file_md5>{digest}</file_md5>"
                f"<file_length>{len(compressed)}</file_length><block_size>{len(compressed)}</block_size>"
                f"<thread_num>1</thread_num><blocks_md5>{digest}</blocks_md5></patch>".encode()))
            fault.route("/update.ini.gz", reply(compressed))
            component = body("patch/update.exe.gz")
            fault.route("/update.exe.gz", cut(component, len(component) // 2))
            out = self.check(url, "update", expect=1)
        self.assertEqual(out["result"], UPDATER | NO_NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", False)])
        self.assertEqual(sorted(os.listdir(self.game)), ["update.exe", "version.xml"])
        self.assertEqual(self.game_file("update.exe"), OLD["update.exe"])


if __name__ == "__main__":
    unittest.main()

"""vlds update runs the launcher's update flow against a tree made by vlds publish: each road a
player travels, with the status texts the window shows, the components put in place (keeping
their modes), the patch program handed over to, and the version lines it ends with."""
import gzip
import hashlib
import os
import shutil
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from update_support import NEWER, NO_NEWER, UPDATER, UpdateTest, run  # noqa: E402
from peers import FaultServer, cut, reply  # noqa: E402

# The patch program stand-in records its command line and keeps a copy of what /l hands it.
PATCH_PROGRAM = (b'#!/bin/sh\nprintf "%s\\n" "$@" > "$(dirname "$0")/handed-over"\n'
                 b'[ "$1" = /l ] && cp "$2" "$(dirname "$0")/launcher.handed-over"\nexit 0\n')
NEW = {"update.exe": PATCH_PROGRAM, "launcher.exe": b"launcher 2.0\n" * 800,
       "launch.ini": b"[update]\nurl=http://example/update/\nstart=Valdor.exe\n"}
OLD = {"update.exe": PATCH_PROGRAM.replace(b"exit 0", b"exit 1"), "launcher.exe": b"launcher 1.0\n",
       "launch.ini": b"[update]\n"}

CHECKING = "Checking version information..."
UPDATING = {"update.exe": "Updating update.exe", "launcher.exe": "Updating launcher.exe",
            "launch.ini": "Updating configuration files"}
OFFERS_1_0_1 = ["Current 1.0.0", "Next 1.0.1", "Latest 1.0.1"]


class Update(UpdateTest):
    def setUp(self):
        super().setUp()
        self.serve()
        os.makedirs(self.path("release/versions/1.0.1"))
        for name, data in NEW.items():
            with open(self.path("release/" + name), "wb") as f:
                f.write(data)
        with open(self.path("release/versions/1.0.1/patch.dat"), "wb") as f:
            f.write(b"patch")
        run(["publish", "release", os.path.join(self.server, "update"), "--base-url", self.url], self.folder, check=0)

    def stale(self, *names, missing=(), modes=None):
        """The game folder: the named components old, the missing ones absent, the rest new;
        update.exe executable unless modes say otherwise."""
        modes = {"update.exe": 0o755, **(modes or {})}
        for name in NEW:
            if name in missing:
                continue
            path = self.game_file(name, OLD[name] if name in names else NEW[name])
            os.chmod(path, modes.get(name, 0o644))

    def mode(self, name):
        return stat.S_IMODE(os.stat(os.path.join(self.game, name)).st_mode)

    def test_roads(self):
        umask = os.umask(0o022)
        os.umask(umask)
        new_program_mode = 0o755 & ~umask
        # name: (old components, missing ones, modes of the old files, status texts after the
        #        check, what the patch program is handed, files afterwards with their modes)
        roads = {
            "nothing new": ((), (), {}, [], None, {"update.exe": (NEW, 0o755)}),
            "a new launch.ini": (("launch.ini",), (), {"launch.ini": 0o600}, ["launch.ini"], None,
                                 {"launch.ini": (NEW, 0o600)}),
            "a new update.exe": (("update.exe",), (), {"update.exe": 0o750}, ["update.exe"], None,
                                 {"update.exe": (NEW, 0o750)}),
            "update.exe missing": ((), ("update.exe",), {}, ["update.exe"], None,
                                   {"update.exe": (NEW, new_program_mode)}),
            "a new launcher.exe": (("launcher.exe", "launch.ini"), (), {}, ["launcher.exe"], "/l",
                                   {"launcher.exe": (OLD, 0o644), "launch.ini": (OLD, 0o644)}),
        }
        for road, (old, missing, modes, steps, handoff, files) in roads.items():
            with self.subTest(road=road):
                shutil.rmtree(self.game)
                os.makedirs(self.game)
                self.stale(*old, missing=missing, modes=modes)
                if road == "nothing new":
                    self.game_file("version.xml", b"<version><major>1</major><minor>0</minor>"
                                                  b"<build_number>1</build_number></version>")
                out = self.check(self.url, "update", expect=0)
                if road == "nothing new":
                    # "No newer version" carries the update.exe bit: its step runs without an
                    # address and changes nothing.
                    self.assertEqual(out["status"], [CHECKING, UPDATING["update.exe"]])
                    self.assertEqual(out["lines"], ["Current 1.0.1", "Currently is the highest version"])
                    self.assertEqual(out["steps"], [])
                else:
                    self.assertEqual(out["status"], [CHECKING] + [UPDATING[name] for name in steps])
                    self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [(n, True) for n in steps])
                    self.assertEqual(out["lines"], OFFERS_1_0_1)
                    # The upgrade offered in this run carries the version's address, on every road.
                    self.assertEqual(out["patch"], self.url + "patch/1.0.1/")
                for name, (source, mode) in files.items():
                    self.assertEqual(self.game_file(name), source[name], name)
                    self.assertEqual(oct(self.mode(name)), oct(mode), name)
                handed = os.path.join(self.game, "handed-over")
                if handoff is None:
                    self.assertIsNone(out["handoff"])
                    self.assertFalse(os.path.exists(handed))
                else:
                    temp_launcher = self.path("root/updates/TEMP/launcher.exe")
                    self.assertEqual(out["handoff"], [os.path.join(self.game, "update.exe"), handoff, temp_launcher])
                    # vlds waits for the patch program, as the launcher does, before it ends.
                    with open(handed) as f:
                        self.assertEqual(f.read(), f"{handoff}\n{temp_launcher}\n")
                    self.assertEqual(self.game_file("launcher.handed-over"), NEW["launcher.exe"])
                # The temp folder goes when the flow has ended, as when the window closes.
                self.assertFalse(os.path.exists(self.path("root/updates/TEMP")))

    def test_failed_check_runs_no_component_step(self):
        self.stale("update.exe", "launcher.exe", "launch.ini")
        out = self.check(self.web.url + "nowhere/", "update", expect=1)
        self.assertEqual(out["status"], [CHECKING])
        self.assertEqual(out["steps"], [])
        self.assertIsNone(out["handoff"])
        self.assertEqual(out["lines"], ["Current 1.0.0", "Version check failed, try again later."])
        for name in NEW:
            self.assertEqual(self.game_file(name), OLD[name])

    def test_chinese_status_texts(self):
        self.stale("launch.ini")
        out = self.check(self.url, "update", expect=0, env=dict(os.environ, LC_ALL="zh_CN.UTF-8"))
        self.assertEqual(out["status"], ["正在检查版本信息。。。", "正在更新配置文件"])
        self.assertEqual(out["lines"], ["当前版本 1.0.0", "可升级为 1.0.1", "最高版本 1.0.1"])

    def test_tampered_component_fails_and_leaves_the_old_file(self):
        self.stale("update.exe")
        with open(os.path.join(self.server, "update/patch/update.exe.gz"), "wb") as f:
            f.write(gzip.compress(b"not what the manifest says"))
        out = self.check(self.url, "update", expect=1)
        self.assertEqual(out["result"], UPDATER | NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", False)])
        self.assertEqual(self.game_file("update.exe"), OLD["update.exe"])
        self.assertIn("error", out)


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

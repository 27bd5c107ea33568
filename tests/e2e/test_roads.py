"""The roads a player travels, through the launcher window on a real X display: a new update.exe,
a new launcher.exe, a new launch.ini, nothing new, a failed check; the upgrade button and the
patch program ending; the messages of the shared block; closing during a check; Chinese."""
import mmap
import os
import re
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/
from desktop import LauncherTestCase  # noqa: E402
from peers import FaultServer, silent  # noqa: E402

UPGRADE_BUTTON = (588, 518)
CLOSE_BUTTON = (781, 13)

# A stand-in for the patch program: it records its command line, keeps a copy of a launcher it
# is handed, and then does what the test's ending says.
RECORDS = ('#!/bin/sh\ncd "$(dirname "$0")"\necho $$ > update.pid\nprintf "%s\\n" "$@" > handed-over\n'
           '[ "$1" = /l ] && cp "$2" launcher.handed-over\n')
ENDINGS = {
    "nothing": "",
    "patches to 1.0.1": "printf '<version><major>1</major><minor>0</minor><build_number>1</build_number>"
                        "</version>' > version.xml\n",
    # Holds version.xml a while after it ended: the launcher cannot read it then.
    "leaves version.xml locked": "flock -x version.xml sleep 4 &\nsleep 0.5\n",
    # Runs on as a patch program does, holding its mutex.
    "keeps running": 'exec flock -x "$XDG_RUNTIME_DIR/VLDS-UPDATE.EXE.lock" sleep 60\n',
}


def patch_program(ending="nothing", version=""):
    return RECORDS + ENDINGS[ending] + f"# {version}\n"


CHECKING = "status: Checking version information..."
OFFER = "lines: Current 1.0.0 | Next 1.0.1 | Latest 1.0.1"


class Roads(LauncherTestCase):
    def prepare(self, release, game):
        """Serves a tree with version 1.0.1 and the release components; lays out the game
        folder (name: (content, mode))."""
        url = self.serve(release=release)
        self.update_url = url + "update/"
        self.configure(self.update_url, url + "link/news")
        for name, (data, mode) in game.items():
            self.write(os.path.join(self.game, name), data, mode)

    def handed_over(self):
        path = os.path.join(self.game, "handed-over")
        self.desk.until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 20, "update.exe was not started")
        with open(path) as f:
            text = f.read().splitlines()
        os.remove(path)
        return text

    def statuses(self, launcher):
        return [step for step in launcher.steps() if step.startswith("status: ")]

    def test_a_new_update_exe_then_the_upgrade_starts_it(self):
        new = patch_program(version="2.0")
        self.prepare({"update.exe": new}, {"update.exe": (patch_program(version="1.0"), 0o750)})
        launcher, _ = self.start()
        launcher.wait_step(OFFER)
        self.assertEqual(self.statuses(launcher), [CHECKING, "status: Updating update.exe"])
        with open(os.path.join(self.game, "update.exe")) as f:
            self.assertEqual(f.read(), new)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.game, "update.exe")).st_mode), 0o750)
        # The new patch program is what the upgrade starts, with the version's address.
        self.desk.click(*UPGRADE_BUTTON)
        self.assertEqual(self.handed_over(), ["/v", self.update_url + "patch/1.0.1/"])

    def test_a_new_launcher_goes_to_the_patch_program_and_the_upgrade_keeps_its_address(self):
        self.prepare({"launcher.exe": b"launcher 2.0\n" * 100, "launch.ini": b"[update]\n"},
                     {"update.exe": (patch_program(), 0o755)})
        launcher, _ = self.start()
        launcher.wait_step(OFFER)
        self.assertEqual(self.statuses(launcher), [CHECKING, "status: Updating launcher.exe"])
        temp_launcher = os.path.join(self.root, "root/updates/TEMP/launcher.exe")
        self.assertEqual(self.handed_over(), ["/l", temp_launcher])
        with open(os.path.join(self.game, "launcher.handed-over"), "rb") as f:
            self.assertEqual(f.read(), b"launcher 2.0\n" * 100)
        # launch.ini waits for the next start.
        with open(os.path.join(self.game, "launch.ini")) as f:
            self.assertIn("[exposition]", f.read())
        self.desk.click(*UPGRADE_BUTTON)
        self.assertEqual(self.handed_over(), ["/v", self.update_url + "patch/1.0.1/"])

    def test_roads_without_a_hand_over(self):
        new_ini = "[update]\nstart=game.sh\n"
        # name: (release, reachable versions, statuses after the check, last lines)
        roads = {
            "a new launch.ini": ({"launch.ini": new_ini}, ("1.0.1",), ["status: Updating configuration files"], OFFER),
            # "No newer version" carries the bit of update.exe: its step runs without an address.
            "nothing new": ({}, (), ["status: Updating update.exe"],
                            "lines: Current 1.0.0 | Currently is the highest version"),
        }
        for road, (release, versions, statuses, lines) in roads.items():
            with self.subTest(road=road):
                url = self.serve(release=release, versions=versions)
                self.configure(url + "update/", url + "link/news")
                launcher, proc = self.start()
                launcher.wait_step(lines)
                self.assertEqual(self.statuses(launcher), [CHECKING] + statuses)
                if "launch.ini" in release:
                    with open(os.path.join(self.game, "launch.ini")) as f:
                        self.assertEqual(f.read(), new_ini)
                self.assertFalse(os.path.exists(os.path.join(self.game, "handed-over")))
                proc.terminate()
                proc.wait(15)
                os.remove(launcher.steps_log)

    def test_a_failed_check_shows_only_the_check(self):
        with FaultServer() as fault:
            self.configure(f"http://127.0.0.1:{fault.port}/update/", f"http://127.0.0.1:{fault.port}/news")
            self.write(os.path.join(self.game, "update.exe"), patch_program(), 0o755)
            launcher, _ = self.start()
            launcher.wait_step("lines: Current 1.0.0 | Version check failed, try again later.")
            self.assertEqual(self.statuses(launcher), [CHECKING])
            self.assertFalse(os.path.exists(os.path.join(self.game, "handed-over")))

    def test_the_patch_program_ending(self):
        # ending: (title afterwards, whether the lines change)
        endings = {
            "patches to 1.0.1": ("ValdorSaga v1.0.1", True),
            "nothing": ("ValdorSaga v1.0.0", False),
            "leaves version.xml locked": ("ValdorSaga v1.0.0", False),
        }
        for ending, (title, changes) in endings.items():
            with self.subTest(ending=ending):
                self.prepare({}, {"update.exe": (patch_program(ending), 0o755),
                                  "version.xml": ("<version><major>1</major><minor>0</minor><build_number>0"
                                                  "</build_number></version>", 0o644)})
                launcher, proc = self.start()
                launcher.wait_step(OFFER)
                shown = len(launcher.steps())
                self.desk.click(*UPGRADE_BUTTON)
                self.handed_over()
                if changes:
                    launcher.wait_step("lines: Current 1.0.1 | Currently is the highest version", after=shown)
                else:
                    # The wait for the patch program ends, the version stays: the button blinks again.
                    launcher.wait_step("blinking", after=shown)
                    self.assertNotIn(True, [s.startswith("lines: ") for s in launcher.steps()[shown:]])
                self.desk.wait_window(title)
                proc.terminate()
                proc.wait(15)
                os.remove(launcher.steps_log)


class SharedBlock(LauncherTestCase):
    """The messages the launcher writes for a running patch program, read as a patch program
    reads them: every new time value in the block is one message."""

    def watch(self, path):
        self.messages = []
        self.watching = True

        def poll():
            last = None
            while self.watching:
                try:
                    with open(path, "rb") as f, mmap.mmap(f.fileno(), 1024, access=mmap.ACCESS_READ) as block:
                        text = block[:].rstrip(b"\0").decode()
                except (OSError, ValueError):
                    text = None
                if text and text != last:
                    self.messages.append(text)
                    last = text
                time.sleep(0.005)
        thread = threading.Thread(target=poll, daemon=True)
        thread.start()
        self.addCleanup(lambda: (setattr(self, "watching", False), thread.join()))

    def count(self):
        return len(self.messages)

    def end_patch_program(self):
        try:
            with open(os.path.join(self.game, "update.pid")) as f:
                os.kill(int(f.read()), 15)
        except (OSError, ValueError):
            pass

    def test_messages_for_a_running_patch_program(self):
        url = self.serve()
        self.configure(url + "update/", url + "link/news")
        self.write(os.path.join(self.game, "update.exe"), patch_program("keeps running"), 0o755)
        launcher, proc = self.start()
        self.addCleanup(self.end_patch_program)
        window = self.desk.wait_window("ValdorSaga v1.0.0")
        launcher.wait_step(OFFER)
        block = os.path.join(self.game, "launcher.temp")
        self.assertFalse(os.path.exists(block))

        # The first upgrade starts the patch program; the second only tells it.
        shown = len(launcher.steps())
        self.desk.click(*UPGRADE_BUTTON)
        launcher.wait_step(lambda step: step.startswith("handoff: "), after=shown)
        self.desk.until(lambda: subprocess.run(["flock", "-n", os.path.join(launcher.runtime, "VLDS-UPDATE.EXE.lock"),
                                                "true"]).returncode != 0, 20, "the patch program did not start")
        self.watch(block)
        self.desk.click(*UPGRADE_BUTTON)
        self.desk.until(lambda: self.count() == 1, 10, "no message for the second upgrade")
        self.assertRegex(self.messages[0], r'^<\?xml version="1.0" encoding="UTF-8"\?><share_mem><flag>1</flag>'
                                           r'<time>-?\d+</time></share_mem>$')
        time.sleep(1)
        self.assertEqual(self.count(), 1)

        # Tab key-ups: at most one message in 500 ms.
        self.desk.run(["xdotool", "windowactivate", "--sync", str(window)])
        before = self.count()
        started = time.monotonic()
        self.desk.run(["xdotool", "key", "--repeat", "40", "--delay", "50", "Tab"])
        took = time.monotonic() - started
        time.sleep(0.3)
        tabs = self.count() - before
        self.assertGreaterEqual(tabs, 2)
        self.assertLessEqual(tabs, 1 + int(took / 0.5), f"{tabs} messages in {took:.2f} s")

        # Brought back from the taskbar: one message.
        time.sleep(0.6)
        self.desk.minimize(window)
        before = self.count()
        self.desk.run(["xdotool", "windowactivate", "--sync", str(window)])
        self.desk.until(lambda: not self.desk.minimized(window), 10, "the launcher was not restored")
        self.desk.until(lambda: self.count() == before + 1, 10, "no message for the restore")
        time.sleep(1)
        self.assertEqual(self.count(), before + 1)

        # The block's file goes with the launcher.
        self.assertTrue(os.path.exists(block))
        self.desk.click(*CLOSE_BUTTON)
        self.assertEqual(proc.wait(20), 0)
        self.assertFalse(os.path.exists(block))
        self.assertEqual([m for m in self.messages if not re.search(r"<flag>1</flag>", m)], [])


class Ending(LauncherTestCase):
    def test_close_during_a_check_that_never_ends(self):
        with FaultServer() as fault:
            fault.route("/update/update.ini.gz.cng", silent())
            self.configure(f"http://127.0.0.1:{fault.port}/update/", f"http://127.0.0.1:{fault.port}/news")
            self.write(os.path.join(self.game, "update.exe"), patch_program(), 0o755)
            launcher, proc = self.start()
            self.desk.wait_window("ValdorSaga")
            launcher.wait_step(CHECKING)
            time.sleep(0.5)
            closed = time.monotonic()
            self.desk.click(*CLOSE_BUTTON)
            self.assertEqual(proc.wait(20), 0)
            self.assertLess(time.monotonic() - closed, 2.0)
            self.assertFalse(os.path.exists(os.path.join(self.game, "handed-over")))
            # A new start right after gets a working launcher.
            shown = len(launcher.steps())
            launcher, proc = self.start()
            launcher.wait_step(CHECKING, after=shown)
            self.desk.wait_window("ValdorSaga")

    def test_chinese(self):
        url = self.serve()
        self.configure(url + "update/", url + "link/news")
        launcher, _ = self.start(env={"LANG": "zh_CN.UTF-8"})
        launcher.wait_step("lines: 当前版本 1.0.0 | 可升级为 1.0.1 | 最高版本 1.0.1")
        self.assertEqual([s for s in launcher.steps() if s.startswith("status: ")], ["status: 正在检查版本信息。。。"])
        self.desk.wait_window("瓦尔多传 v1.0.0")


if __name__ == "__main__":
    unittest.main()

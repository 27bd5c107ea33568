"""The launcher's upgrade with the real patch program on an X display: a game folder at 1.0.0 and a
tree with 1.0.1 and 1.2.0 reach 1.2.0 in two upgrades; the patch window comes back to the front
when the launcher asks; a launcher under another name is renamed and started again."""
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "updater"))
from desktop import Desktop, Launcher  # noqa: E402
from patch_support import SLOW, VLDS, PatchTest, snapshot, tree_snapshot, write  # noqa: E402

LAUNCHER_BIN = os.environ["VLDS_LAUNCHER_BIN"]
UPDATER_BIN = os.environ["VLDS_UPDATER_BIN"]
SOURCE = os.environ["VLDS_SOURCE_DIR"]
ARTIFACTS = os.environ.get("VLDS_ARTIFACTS", "/tmp")
UPGRADE = (588, 518)       # the upgrade button
BUTTON_PIXEL = (625, 520)  # inside the upgrade button, outside every text of the window
NO_NEWER = 0x1010


class Upgrade(PatchTest):
    def setUp(self):
        super().setUp()
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.slow = self.serve(SLOW)
        self.launch_ini = f"[update]\nurl={self.slow.url}update/\nstart=Valdor.exe\n[exposition]\n0={self.slow.url}news\n"
        write(os.path.join(self.game, "launch.ini"), self.launch_ini.encode())
        shutil.copy(LAUNCHER_BIN, os.path.join(self.game, "launcher.exe"))
        shutil.copy(UPDATER_BIN, os.path.join(self.game, "update.exe"))
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(15)

    def start_launcher(self, name="launcher.exe"):
        launcher = Launcher(self.desk, self.game, LAUNCHER_BIN, name)
        proc = launcher.start()
        self.procs.append(proc)
        return proc

    def launcher_files(self):
        """The launcher's files of the game folder as the upgrades leave them: the launcher and
        the patch program that were built, and the test's launch.ini."""
        files = []
        for name, binary in (("launcher.exe", LAUNCHER_BIN), ("update.exe", UPDATER_BIN)):
            with open(binary, "rb") as f:
                files.append((name, f.read(), True))
        return (*files, ("launch.ini", self.launch_ini.encode()))

    def assert_upgraded(self, version):
        """The game folder at version with the launcher's files. launcher.temp, the running
        launcher's message block to the patch program, is the launcher's own: not compared."""
        found = snapshot(self.game)
        found.pop("launcher.temp", None)
        self.assertEqual(found, tree_snapshot(version, *self.launcher_files()))

    def end_started_launchers(self, launcher):
        """Ends the launchers that run from the file launcher: those another program started."""
        for pid in (p for p in os.listdir("/proc") if p.isdigit()):
            try:
                if os.readlink(f"/proc/{pid}/exe") == os.path.realpath(launcher):
                    os.kill(int(pid), signal.SIGTERM)
            except OSError:
                pass

    def button_shows(self):
        """Whether the upgrade button is drawn: where it stands the window shows the background
        picture otherwise."""
        picture = subprocess.run(["convert", os.path.join(SOURCE, "res/IMAGE/175.jpg"), "-format",
                                  f"%[fx:int(255*p{{{BUTTON_PIXEL[0]},{BUTTON_PIXEL[1]}}}.r)],"
                                  f"%[fx:int(255*p{{{BUTTON_PIXEL[0]},{BUTTON_PIXEL[1]}}}.g)],"
                                  f"%[fx:int(255*p{{{BUTTON_PIXEL[0]},{BUTTON_PIXEL[1]}}}.b)]", "info:"],
                                 capture_output=True, text=True, check=True).stdout
        background = tuple(int(v) for v in picture.split(","))
        shown = self.desk.pixel(*BUTTON_PIXEL)
        return max(abs(a - b) for a, b in zip(shown, background)) > 8

    def test_two_upgrades_reach_the_highest_version(self):
        self.start_launcher()
        self.desk.wait_window("ValdorSaga v1.0.0", 60)
        self.desk.until(self.button_shows, 20, "no upgrade offered")

        # The upgrade runs the patch program in its window; minimised, it comes back when the
        # player asks for the upgrade again.
        self.desk.click(*UPGRADE)
        window = self.desk.wait_window("ValdorSaga update", 30)
        self.desk.screenshot(os.path.join(ARTIFACTS, "e2e-patch-window.png"))
        self.desk.minimize(window)
        self.desk.click(*UPGRADE)
        self.desk.until(lambda: not self.desk.minimized(window), 10, "the patch window did not come back")

        self.desk.wait_window("ValdorSaga v1.0.1", 120)
        self.assert_upgraded("1.0.1")
        self.desk.until(self.button_shows, 30, "1.2.0 is not offered")

        self.desk.click(*UPGRADE)
        self.desk.wait_window("ValdorSaga v1.2.0", 180)
        self.assert_upgraded("1.2.0")
        self.desk.until(lambda: not self.button_shows(), 30, "an upgrade is still offered")
        check = subprocess.run([VLDS, "check", "--json"], cwd=self.game, env=self.env, capture_output=True, text=True,
                               timeout=60)
        self.assertIn(f'"result": {NO_NEWER}', check.stdout)
        self.assertIn('"local": 10200', check.stdout)

    def test_launcher_under_another_name_is_renamed_and_started(self):
        launcher = os.path.join(self.game, "launcher.exe")
        os.rename(launcher, os.path.join(self.game, "valdor.bin"))
        proc = self.start_launcher("valdor.bin")
        # The launcher update.exe starts ends with the test, whatever fails before.
        self.addCleanup(self.end_started_launchers, launcher)
        box = self.desk.wait_window("ValdorSaga")
        self.desk.run(["xdotool", "windowactivate", "--sync", str(box), "key", "Return"])
        self.assertEqual(proc.wait(20), 0)
        # update.exe waited for it, made it launcher.exe and started it.
        self.desk.wait_window("ValdorSaga v1.0.0", 60)
        self.assertFalse(os.path.exists(os.path.join(self.game, "valdor.bin")))
        self.assertTrue(os.access(launcher, os.X_OK))


if __name__ == "__main__":
    unittest.main()

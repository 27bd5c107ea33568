"""launcher.exe without XDG_RUNTIME_DIR, where another user has made its fallback runtime folder
first: it still starts, takes its lock in a folder of the player's own, and a second start
still finds the first and ends."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

LAUNCHER_BIN = os.environ["VLDS_LAUNCHER_BIN"]
NOBODY = 65534


@unittest.skipUnless(os.geteuid() == 0, "a folder of another user's needs root to make")
class ForeignRuntimeFolder(unittest.TestCase):
    def test_launcher_starts_and_stays_single(self):
        with tempfile.TemporaryDirectory(prefix="vlds-e2e-") as root:
            temp, cache, game = (os.path.join(root, p) for p in ("tmp", "cache", "root/game"))
            foreign = os.path.join(temp, f"vlds-{os.geteuid()}")
            os.makedirs(foreign, mode=0o700)
            os.chown(foreign, NOBODY, NOBODY)
            os.makedirs(game)
            shutil.copy(LAUNCHER_BIN, os.path.join(game, "launcher.exe"))
            with open(os.path.join(game, "launch.ini"), "w") as f:
                f.write("[update]\nurl=http://127.0.0.1:1/update/\n[exposition]\n0=http://127.0.0.1:1/news\n")
            env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
            env.update(TMPDIR=temp, XDG_CACHE_HOME=cache, QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1",
                       LANG="C.UTF-8")
            start = [os.path.join(game, "launcher.exe")]
            first = subprocess.Popen(start, cwd=game, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                lock = os.path.join(cache, "vlds-runtime", "VLDS-LAUNCHER.EXE.lock")
                deadline = time.monotonic() + 60
                while not os.path.exists(lock) and first.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertTrue(os.path.exists(lock), "the first launcher took no lock in its own folder")
                # The second start ends by itself: it found the first through the same folder.
                second = subprocess.run(start, cwd=game, env=env, capture_output=True, timeout=120)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertIsNone(first.poll(), "the first launcher ended")
                self.assertEqual(os.listdir(foreign), [])
            finally:
                first.terminate()
                first.wait(30)


if __name__ == "__main__":
    unittest.main()

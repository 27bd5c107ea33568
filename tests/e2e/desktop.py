"""A desktop for end-to-end tests: Xvfb with a window manager, xdotool to act, ImageMagick to
look (standard library only). Also the launcher started in a game folder of its own, and a
test case with a desktop, a game folder and an update server made by vlds publish.

    with Desktop() as desk:
        desk.wait_window("ValdorSaga v1.0.0")
        desk.click(35, 570)
        desk.pixel(100, 100)   # (r, g, b) of the screen
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/
from peers import Nginx  # noqa: E402

LAUNCHER_BIN = os.environ.get("VLDS_LAUNCHER_BIN", "launcher.exe")
VLDS = os.environ.get("VLDS_BIN", "vlds")


class Desktop:
    """Xvfb on a free display (1024 x 768) with openbox, so windows can be minimised."""

    def __enter__(self):
        self.tmp = tempfile.mkdtemp(prefix="vlds-desktop-")
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.until(lambda: self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).find("window id") >= 0, 10,
                   "the window manager did not start")
        return self

    def __exit__(self, *exc):
        for proc in (self.wm, self.xvfb):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30).stdout

    @staticmethod
    def until(condition, seconds, message):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError(message)

    def windows(self, name):
        """Ids of the windows the window manager manages whose title is exactly name. (The
        titles are read here: xdotool's own matching fails for titles beyond ASCII.)"""
        clients = self.run(["xprop", "-root", "_NET_CLIENT_LIST"]).partition("#")[2]
        found = []
        for window in (w.strip() for w in clients.split(",") if w.strip()):
            out = subprocess.run(["xprop", "-notype", "-id", window, "_NET_WM_NAME", "WM_NAME"], capture_output=True,
                                 env=dict(self.env, LC_ALL="C.UTF-8"), timeout=30).stdout.decode("utf-8", "replace")
            titles = [line.partition("=")[2].strip() for line in out.splitlines() if "=" in line]
            if titles and titles[0] == '"' + name + '"':
                found.append(int(window, 16))
        return found

    def wait_window(self, name, seconds=30):
        found = []
        self.until(lambda: found.extend(self.windows(name)) or found, seconds, f"no window titled {name!r}")
        return found[0]

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        out = self.run(["xwininfo", "-id", str(window)])
        value = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in out.splitlines()) if v}
        return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]), int(value["Width"]),
                int(value["Height"]))

    def minimized(self, window):
        return "_NET_WM_STATE_HIDDEN" in self.run(["xprop", "-id", str(window), "_NET_WM_STATE"])

    def minimize(self, window):
        self.run(["xdotool", "windowminimize", str(window)])
        self.until(lambda: self.minimized(window), 10, "the window did not minimise")

    def click(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def key(self, name):
        self.run(["xdotool", "key", name])

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)

    def pixel(self, x, y):
        shot = os.path.join(self.tmp, "pixel.png")
        self.screenshot(shot)
        out = subprocess.run(["convert", shot, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                              f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                             capture_output=True, text=True, check=True).stdout
        return tuple(int(v) for v in out.split(","))


class Launcher:
    """launcher.exe (under the name given) in a game folder of its own, on a desktop. Its
    runtime folder, its PATH (first a folder whose xdg-open only records what it is asked to
    open) and its language are the test's."""

    def __init__(self, desktop, game, binary, name="launcher.exe"):
        self.desktop, self.game = desktop, game
        self.path = os.path.join(game, name)
        if not os.path.exists(self.path):
            shutil.copy(binary, self.path)
        self.runtime = os.path.join(desktop.tmp, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        bin_dir = os.path.join(desktop.tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        self.opened_log = os.path.join(desktop.tmp, "opened.log")
        self.steps_log = os.path.join(desktop.tmp, "steps.log")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(opener, 0o755)
        self.env = dict(desktop.env, QTWEBENGINE_DISABLE_SANDBOX="1", XDG_RUNTIME_DIR=self.runtime, LANG="C.UTF-8",
                        PATH=bin_dir + ":" + os.environ["PATH"])
        self.env.pop("LC_ALL", None)
        self.env.pop("LC_MESSAGES", None)

    def start(self, prefix=()):
        """Starts the launcher; what it shows is reported in steps()."""
        with open(self.steps_log, "a") as log:
            return subprocess.Popen([*prefix, self.path], cwd=self.game, env=dict(self.env, VLDS_REPORT_STEPS="1"),
                                    stdout=subprocess.DEVNULL, stderr=log)

    def steps(self):
        """The steps the launchers started here showed, in order: "status: ...", "lines: a | b",
        "handoff: ...", "blinking", "first paint"."""
        if not os.path.exists(self.steps_log):
            return []
        with open(self.steps_log, encoding="utf-8") as f:
            return [line for line in f.read().splitlines()
                    if line.partition(":")[0] in ("status", "lines", "handoff") or line in ("blinking", "first paint")]

    def wait_step(self, step, seconds=30, after=0):
        """Waits until step (a text, or a test of one) is among the steps from index after on;
        returns its index."""
        test = step if callable(step) else (lambda line: line == step)
        found = []
        self.desktop.until(lambda: found.extend(i for i, line in enumerate(self.steps()) if i >= after and test(line))
                           or found, seconds, f"the launcher did not show {step!r}; it showed {self.steps()}")
        return found[0]

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return f.read().splitlines()


class LauncherTestCase(unittest.TestCase):
    """A desktop, a game folder (self.game, in a folder of its own so that the launcher's
    "updates/" goes beside it) and the launchers a test starts there, ended after it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="vlds-e2e-")
        self.addCleanup(self.tmp.cleanup)
        self.root = self.tmp.name
        self.game = os.path.join(self.root, "root/game")
        os.makedirs(self.game)
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(15)
                except subprocess.TimeoutExpired:
                    proc.kill()

    @staticmethod
    def write(path, data, mode=0o644):
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        os.chmod(path, mode)

    def serve(self, news="", release=None, versions=("1.0.1",)):
        """nginx with the news page under /link/news and, under /update/, the tree vlds publish
        makes of the release files (name: content) and game versions given. Returns its URL."""
        www = tempfile.mkdtemp(prefix="www-", dir=self.root)
        os.makedirs(os.path.join(www, "link"))
        self.write(os.path.join(www, "link/news"), news or "<html><body>news</body></html>")
        source = os.path.join(self.root, "release")
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(source)
        for name, data in (release or {}).items():
            self.write(os.path.join(source, name), data)
        for version in versions:
            os.makedirs(os.path.join(source, "versions", version))
        web = Nginx(root=www, locations="location /link/ { default_type text/html; }").__enter__()
        self.addCleanup(web.__exit__, None, None, None)
        subprocess.run([VLDS, "publish", source, os.path.join(www, "update"), "--base-url", web.url + "update/"],
                       check=True, stdout=subprocess.DEVNULL)
        return web.url

    def configure(self, update_url, news_url):
        self.write(os.path.join(self.game, "launch.ini"),
                   f"[update]\nurl={update_url}\nstart=game.sh\n[exposition]\n0={news_url}\n")
        self.write(os.path.join(self.game, "game.sh"), "#!/bin/sh\ntouch game-started\n", 0o755)

    def start(self, name="launcher.exe", prefix=(), env=None):
        launcher = Launcher(self.desk, self.game, LAUNCHER_BIN, name)
        launcher.env.update(env or {})
        proc = launcher.start(prefix)
        self.procs.append(proc)
        return launcher, proc

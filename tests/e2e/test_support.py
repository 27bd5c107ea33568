"""The support road on a real X display: command 1002 opens the chooser; the system information
list and its copy to the clipboard; the service centre page; the hardware check, its warning,
its reports and their upload to the support receiver, and a receiver that is down."""
import gzip
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # tests/
from desktop import LauncherTestCase  # noqa: E402
from peers import FaultServer, SupportReceiver  # noqa: E402
from peers._daemon import free_port  # noqa: E402

VLDS = os.environ["VLDS_BIN"]
LINK_SERVER = os.environ["VLDS_LINK_SERVER"]
ARTIFACTS = os.environ.get("VLDS_ARTIFACTS", tempfile.gettempdir())

SUPPORT_BUTTON = (57, 534)
# Places in the dialogs, from their top-left corners.
SERVICE_CENTRE, SYSTEM_INFO, HARDWARE_CHECK = (115, 65), (115, 101), (115, 137)
COPY, OK = (50, 269), (350, 269)
NAME, CONTACT, CHECK = (210, 105), (210, 140), (158, 187)
NOTICE = (20, 225, 360, 50)
BAR_START, BAR_END = (70, 66), (320, 66)  # filled from 10 %; filled only at 100 %


class SupportTest(LauncherTestCase):
    def setUp(self):
        super().setUp()
        # The update server knows nothing: the check fails at once and the title shows the version.
        self.fault = self.enterContext(FaultServer())

    def start_with_support(self, support_url):
        self.write(os.path.join(self.game, "launch.ini"),
                   f"[update]\nurl={self.fault.url}update/\n[exposition]\n0={self.fault.url}news\n"
                   f"[support]\nurl={support_url}\n")
        self.launcher, _ = self.start()
        self.desk.wait_window("ValdorSaga v1.0.0", 60)

    def click_in(self, window, point):
        x, y, _, _ = self.desk.geometry(window)
        self.desk.click(x + point[0], y + point[1])

    def choose(self, point, title):
        self.desk.click(*SUPPORT_BUTTON)
        chooser = self.desk.wait_window("Customer support")
        self.click_in(chooser, point)
        return self.desk.wait_window(title) if title else None

    def answer_box(self, key="Return"):
        box = self.desk.wait_window("ValdorSaga", 120)
        self.desk.run(["xdotool", "windowactivate", "--sync", str(box), "key", key])
        self.desk.until(lambda: box not in self.desk.windows("ValdorSaga"), 10, "the message box stayed")

    def save_window(self, window, name):
        """A picture of the window alone, among the build's artefacts."""
        x, y, w, h = self.desk.geometry(window)
        shot = os.path.join(self.desk.tmp, "screen.png")
        self.desk.screenshot(shot)
        subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", os.path.join(ARTIFACTS, name)],
                       check=True)

    def region(self, window, area):
        """A digest of what an area of the window shows."""
        x, y, _, _ = self.desk.geometry(window)
        shot = os.path.join(self.desk.tmp, "screen.png")
        self.desk.screenshot(shot)
        pixels = subprocess.run(["convert", shot, "-crop", f"{area[2]}x{area[3]}+{x + area[0]}+{y + area[1]}",
                                 "rgb:-"], check=True, capture_output=True).stdout
        return hashlib.sha256(pixels).hexdigest()

    def bar_full(self, window):
        x, y, _, _ = self.desk.geometry(window)
        return self.desk.pixel(x + BAR_START[0], y + BAR_START[1]) == self.desk.pixel(x + BAR_END[0], y + BAR_END[1])

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desk.env, capture_output=True,
                              timeout=30).stdout

    def test_system_information_copy_and_service_centre(self):
        self.start_with_support("")
        # Without a support server the chooser offers no hardware check: its place stays empty.
        self.desk.click(*SUPPORT_BUTTON)
        chooser = self.desk.wait_window("Customer support")
        self.save_window(chooser, "support-chooser-without-server.png")
        self.click_in(chooser, SYSTEM_INFO)
        info = self.desk.wait_window("System information")

        # Copy until the facts are there (they are gathered after the first frame).
        def copied():
            self.click_in(info, COPY)
            self.answer_box()
            return self.clipboard().startswith(b"CPU:")
        self.desk.until(copied, 60, "the report never reached the clipboard")
        self.save_window(info, "support-system-information.png")

        # Exactly the report vlds gathers (here without a display), but for the browser engine
        # only the launcher knows and the display's OpenGL version.
        clip = self.clipboard().decode()
        expected = json.loads(subprocess.run([VLDS, "sysinfo", "--json"], capture_output=True, check=True,
                                             text=True).stdout)["report"]
        own = {line.split(":", 1)[0]: line for line in clip.split("\r\n") if line.startswith(("IE:", "DirectX:"))}
        self.assertRegex(own["IE"], r"^IE:\d+\.\d+\.\d+\.\d+$")
        self.assertEqual(clip, expected.replace("\r\nIE:\r\n", f"\r\n{own['IE']}\r\n")
                         .replace("\r\nDirectX:", "\r\n" + own["DirectX"], 1))
        self.assertNotIn("\n", clip.replace("\r\n", ""))

        self.click_in(info, OK)
        self.desk.until(lambda: not self.desk.windows("System information"), 10, "the dialog stayed")

        self.choose(SERVICE_CENTRE, None)
        self.desk.until(lambda: self.launcher.opened() == [LINK_SERVER + "/link/00000110"], 10, "no service page")

    def run_check(self, check):
        self.click_in(check, NAME)
        self.desk.run(["xdotool", "type", "Ann Lee"])
        self.click_in(check, CONTACT)
        self.desk.run(["xdotool", "type", "ann@example.com"])
        notice = self.region(check, NOTICE)
        self.click_in(check, CHECK)
        self.answer_box()  # the question: send it?
        # The outcome replaces the notice.
        self.desk.until(lambda: self.region(check, NOTICE) != notice, 120, "no outcome shown")

    def test_hardware_check_warns_then_sends(self):
        receiver = self.enterContext(SupportReceiver())
        self.start_with_support(receiver.url)
        self.desk.click(*SUPPORT_BUTTON)
        self.save_window(self.desk.wait_window("Customer support"), "support-chooser.png")
        self.desk.run(["xdotool", "key", "Escape"])
        check = self.choose(HARDWARE_CHECK, "Test hardware")

        self.click_in(check, CHECK)  # no name yet: a warning, nothing more
        self.answer_box()
        self.assertFalse(os.path.exists(os.path.join(self.game, "dx.txt.gz")))

        self.run_check(check)
        self.assertTrue(self.bar_full(check))
        self.save_window(check, "support-hardware-check.png")
        for name in ("dx.txt.gz", "sys.txt.gz"):
            subprocess.run(["gzip", "-t", os.path.join(self.game, name)], check=True)
            self.assertFalse(os.path.exists(os.path.join(self.game, name[:-3])))
        with open(os.path.join(self.game, "dx.txt.gz"), "rb") as dx, open(os.path.join(self.game, "sys.txt.gz"), "rb") as s:
            files = {"dx.txt.gz": dx.read(), "sys.txt.gz": s.read()}
        self.assertEqual(receiver.reports(), [{"number": 1, "name": "Ann Lee", "contact": "ann@example.com",
                                               "files": files}])
        self.assertIn(b"== glxinfo -B", gzip.decompress(files["dx.txt.gz"]))
        self.assertIn(b"== lscpu", gzip.decompress(files["sys.txt.gz"]))

    def test_a_receiver_that_is_down_keeps_the_files(self):
        self.start_with_support(f"http://127.0.0.1:{free_port()}/support/report")
        check = self.choose(HARDWARE_CHECK, "Test hardware")
        self.run_check(check)
        self.assertFalse(self.bar_full(check))
        self.save_window(check, "support-hardware-check-failed.png")
        for name in ("dx.txt.gz", "sys.txt.gz"):
            subprocess.run(["gzip", "-t", os.path.join(self.game, name)], check=True)


if __name__ == "__main__":
    unittest.main()

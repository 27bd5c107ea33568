"""The launcher on a real X display: window, news page, its links that ask for a new window, link
areas, start game, single instance, the executable-name question, and a machine without
network."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))  # tests/
from desktop import LauncherTestCase  # noqa: E402
from peers import FaultServer, silent  # noqa: E402

LINK_SERVER = os.environ["VLDS_LINK_SERVER"]
ARTIFACTS = os.environ.get("VLDS_ARTIFACTS", tempfile.gettempdir())

PAGE_COLOUR = (43, 29, 18)
OK_LINK_COLOUR = (17, 68, 17)
BLANK_LINK_COLOUR = (68, 17, 17)
# Links across the top of the page (it starts at 17, 29 on the screen): app:ok, then four that
# ask for a new window: a target "_blank" link, window.open, window.open of a file, and a target
# "_blank" link to app:ok.
NEWS = f"""<html><head><meta charset="utf-8"><title>News</title>
<style>.l {{position:absolute;top:0;height:100px;display:block}}</style></head>
<body style="margin:0;background:rgb{PAGE_COLOUR};color:#f0e0c0;font-family:sans-serif">
<a class="l" href="app:ok" style="left:0;width:300px;background:rgb{OK_LINK_COLOUR}">OK</a>
<a class="l" href="read-more/1?a=b&amp;c=d" target="_blank" style="left:320px;width:100px;background:rgb{BLANK_LINK_COLOUR}">1</a>
<a class="l" href="#" onclick="window.open('/link/read-more/2'); return false" style="left:440px;width:100px">2</a>
<a class="l" href="#" onclick="window.open('file:///etc/hostname'); return false" style="left:560px;width:90px">3</a>
<a class="l" href="app:ok" target="_blank" style="left:670px;width:90px">4</a>
<div style="height:100px"></div>
<h1 style="margin:20px">ValdorSaga news</h1><p style="margin:20px">Version 1.0.1 is out.</p></body></html>"""


class LauncherTest(LauncherTestCase):
    def serve(self):
        return super().serve(news=NEWS)

    def test_window_page_links_and_start_game(self):
        url = self.serve()
        self.configure(url + "update/", url + "link/news")
        launcher, proc = self.start()
        window = self.desk.wait_window("ValdorSaga v1.0.0")
        self.assertEqual(self.desk.geometry(window), (0, 0, 800, 600))
        self.desk.until(lambda: self.desk.pixel(400, 300) == PAGE_COLOUR, 30, "the news page did not show")
        self.desk.screenshot(os.path.join(ARTIFACTS, "e2e-launcher-window.png"))

        # "app:ok" is a command for the launcher: nothing opens and the page stays.
        self.assertEqual(self.desk.pixel(100, 80), OK_LINK_COLOUR)
        self.desk.click(100, 80)
        time.sleep(1.5)
        self.assertEqual(launcher.opened(), [])
        self.assertEqual(self.desk.pixel(100, 80), OK_LINK_COLOUR)

        # Links that ask for a new window open in the desktop's browser, and the page stays; a file
        # address does not leave the page that way, and an app: command is never opened.
        self.desk.click(387, 80)
        self.desk.until(lambda: launcher.opened() == [url + "link/read-more/1?a=b&c=d"], 10, "_blank link not opened")
        self.desk.click(507, 80)
        self.desk.until(lambda: len(launcher.opened()) == 2, 10, "window.open not opened")
        self.assertEqual(launcher.opened()[1], url + "link/read-more/2")
        self.desk.click(622, 80)
        self.desk.click(732, 80)
        time.sleep(1.5)
        self.assertEqual(len(launcher.opened()), 2)
        self.assertEqual(self.desk.pixel(387, 80), BLANK_LINK_COLOUR)
        self.assertEqual(self.desk.pixel(400, 300), PAGE_COLOUR)

        # The two link areas of the background open their pages.
        self.desk.click(35, 570)
        self.desk.until(lambda: launcher.opened()[2:] == [LINK_SERVER + "/link/00000107"], 10, "first link not opened")
        self.desk.click(170, 570)
        self.desk.until(lambda: len(launcher.opened()) == 4, 10, "second link not opened")
        self.assertEqual(launcher.opened()[3], LINK_SERVER + "/link/00000108")

        # Start game: the game program runs and the launcher ends.
        self.desk.click(716, 539)
        self.assertEqual(proc.wait(20), 0)
        self.desk.until(lambda: os.path.exists(os.path.join(self.game, "game-started")), 10, "the game did not start")

    def test_second_start_restores_the_minimised_launcher(self):
        url = self.serve()
        self.configure(url + "update/", url + "link/news")
        _, first = self.start()
        window = self.desk.wait_window("ValdorSaga v1.0.0")
        self.desk.minimize(window)
        _, second = self.start()
        self.assertEqual(second.wait(20), 0)
        self.desk.until(lambda: not self.desk.minimized(window), 10, "the running launcher was not restored")
        self.assertIsNone(first.poll())

    def test_second_start_before_the_title_carries_the_version(self):
        with FaultServer() as fault:
            fault.route("/update/update.ini.gz.cng", silent())  # the check waits and waits
            self.configure(f"http://127.0.0.1:{fault.port}/update/", f"http://127.0.0.1:{fault.port}/news")
            _, first = self.start()
            window = self.desk.wait_window("ValdorSaga")
            self.desk.minimize(window)
            _, second = self.start()
            self.assertEqual(second.wait(20), 0)
            time.sleep(1)
            self.assertTrue(self.desk.minimized(window))
            self.assertEqual(self.desk.windows("ValdorSaga v1.0.0"), [])

    def test_executable_under_another_name_asks_first(self):
        url = self.serve()
        self.configure(url + "update/", url + "link/news")
        self.write(os.path.join(self.game, "update.exe"), '#!/bin/sh\nprintf "%s\\n" "$@" > handed-over\n', 0o755)

        # No: the launcher carries on.
        _, proc = self.start("valdor.bin")
        box = self.desk.wait_window("ValdorSaga")
        self.desk.run(["xdotool", "windowactivate", "--sync", str(box), "key", "Escape"])
        self.desk.wait_window("ValdorSaga v1.0.0")
        self.assertIsNone(proc.poll())
        proc.terminate()
        proc.wait(15)

        # Yes: update.exe gets the executable's path and the launcher ends.
        _, proc = self.start("valdor.bin")
        box = self.desk.wait_window("ValdorSaga")
        self.desk.run(["xdotool", "windowactivate", "--sync", str(box), "key", "Return"])
        self.assertEqual(proc.wait(20), 0)
        self.desk.until(lambda: os.path.exists(os.path.join(self.game, "handed-over")), 10, "update.exe not started")
        with open(os.path.join(self.game, "handed-over")) as f:
            self.assertEqual(f.read(), "/t\n" + os.path.join(self.game, "valdor.bin") + "\n")

    def test_no_network_shows_no_news_page(self):
        if os.geteuid() != 0 or subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            self.skipTest("unshare -n needs root")
        url = self.serve()
        self.configure(url + "update/", url + "link/news")
        self.start(prefix=("unshare", "-n"))
        # Without a network the version lines show at once, and the background shows where
        # the page would be.
        self.desk.wait_window("ValdorSaga v1.0.0", 20)
        time.sleep(2)
        self.assertNotIn(self.desk.pixel(400, 300), (PAGE_COLOUR, (255, 255, 255)))
        self.desk.screenshot(os.path.join(ARTIFACTS, "e2e-launcher-no-network.png"))


if __name__ == "__main__":
    unittest.main()

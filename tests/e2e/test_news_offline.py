"""The news page of a launcher whose news server refuses connections: our own page (the
window's artwork with one line) in place of the web engine's error page."""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import LauncherTestCase  # noqa: E402

ARTWORK = os.path.join(os.environ["VLDS_SOURCE_DIR"], "res/IMAGE/175.jpg")  # the window's background
ARTIFACTS = os.environ.get("VLDS_ARTIFACTS", tempfile.gettempdir())

LEFT, TOP, RIGHT, BOTTOM = 17, 29, 784, 482  # the news area in the window


def rgb(argv):
    """The 800 x 600 pixels an ImageMagick command line gives, as rows of (r, g, b)."""
    data = subprocess.run(["convert", *argv, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [[tuple(data[(y * 800 + x) * 3:(y * 800 + x) * 3 + 3]) for x in range(800)] for y in range(600)]


def differ(a, b, by):
    return max(abs(p - q) for p, q in zip(a, b)) > by


class OfflineNews(LauncherTestCase):
    def test_refused_news_address_shows_our_page(self):
        with socket.socket() as s:  # a port nobody listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.configure(f"http://127.0.0.1:{port}/update/", f"http://127.0.0.1:{port}/news")
        self.start()
        desk = self.desk
        x, y, _, _ = desk.geometry(desk.wait_window("ValdorSaga v1.0.0"))
        artwork = rgb([ARTWORK])
        shot = os.path.join(desk.tmp, "shot.png")

        def window():
            desk.screenshot(shot)
            return rgb([shot, "-crop", f"800x600+{x}+{y}", "+repage"])

        def our_page(pixels):
            # The area is the window's artwork (decoders may differ by a step or two) but for one
            # band of text.
            touched, text = [], 0
            for py in range(TOP + 2, BOTTOM - 2):
                row = [(pixels[py][px], artwork[py][px]) for px in range(LEFT + 2, RIGHT - 2, 3)]
                if any(differ(a, b, 24) for a, b in row):
                    touched.append(py)
                text += sum(differ(a, b, 60) for a, b in row)
            return bool(touched) and touched[-1] - touched[0] <= 40 and text > 50

        desk.until(lambda: our_page(window()), 60, "the news area does not show our page")
        subprocess.run(["convert", shot, "-crop", f"800x600+{x}+{y}", "+repage",
                        os.path.join(ARTIFACTS, "e2e-news-offline.png")], check=True)


if __name__ == "__main__":
    unittest.main()

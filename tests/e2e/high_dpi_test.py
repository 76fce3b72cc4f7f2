"""End to end: the real program at 150 % and 200 % scaling (QT_SCALE_FACTOR)
in its own X server.

The main window's fixed layout grows as a whole, every control is where the
scaled layout puts it (the clicks land on the scaled positions), and the
video window shows a clip's natural size in the desktop's units: 320 x 240
becomes 480 x 360 and 640 x 480 screen pixels.

Usage: high_dpi_test.py SORVANTA_BINARY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from driver import Player

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "make-media.sh")
BINARY = None


class HighDpi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="sorvanta-e2e-dpi-")
        subprocess.run(["sh", FIXTURES, cls.media], check=True)
        cls.folder = os.path.join(cls.media, "folder")
        os.mkdir(cls.folder)
        shutil.copy(os.path.join(cls.media, "clip.avi"), os.path.join(cls.folder, "clip.avi"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)

    def test_layout_and_video_scale_as_a_whole(self):
        for scale in (1.5, 2):
            with self.subTest(scale=scale):
                # Player finds the main window only at the scaled size.
                with Player(BINARY, self.folder, scale=scale) as p:
                    self.assertEqual((p.main.width, p.main.height), p.scaled(393, 279))
                    p.click("Button4")  # 連続再生, at its scaled position
                    p.dismiss_message_box()  # 終了
                    shown = [(title, w, h) for what, title, w, h in p.video_log() if what != "unmap"]
                    self.assertIn(("-clip.avi-",) + p.scaled(320, 240), shown)
                    self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

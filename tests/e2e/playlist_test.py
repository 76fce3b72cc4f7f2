"""End to end: a playlist built by clicking, from two directories, reordered,
then played from the top by the real program in its own X server.

Usage: playlist_test.py SORVANTA_BINARY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from driver import DIR_LIST, FILE_LIST, PLAYLIST, Player

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "make-media.sh")
BINARY = None


class PlaylistRun(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="sorvanta-e2e-pl-")
        media = os.path.join(self.root, "media")
        subprocess.run(["sh", FIXTURES, media], check=True)
        self.a = os.path.join(self.root, "A")
        self.b = os.path.join(self.a, "B")
        os.makedirs(self.b)
        shutil.copy(os.path.join(media, "tone.wav"), os.path.join(self.a, "a.wav"))
        shutil.copy(os.path.join(media, "clip.avi"), os.path.join(self.a, "v.avi"))
        shutil.copy(os.path.join(media, "song.mid"), os.path.join(self.b, "b.mid"))
        shutil.copy(os.path.join(media, "clip.mpg"), os.path.join(self.b, "w.mpg"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def click_row(self, p, lst, index, double=False):
        p.click_row(lst, index, double)
        p.watch.pump(0.1)

    def test_builds_reorders_and_plays_a_playlist(self):
        with Player(BINARY, self.a) as p:
            # In A: add a.wav and v.avi.
            for row in (0, 1):
                self.click_row(p, FILE_LIST, row)
                p.click("Button1")
            # Open B (its row follows the root, every ancestor and A itself).
            depth = len([part for part in os.path.realpath(self.a).split("/") if part])
            self.click_row(p, DIR_LIST, depth + 1, double=True)
            p.watch.pump(0.3)
            for row in (0, 1):
                self.click_row(p, FILE_LIST, row)
                p.click("Button1")
            # [a.wav, v.avi, b.mid, w.mpg]: move w.mpg up twice.
            self.click_row(p, PLAYLIST, 3)
            p.click("Button5")
            p.click("Button5")
            p.watch.pump(0.2)
            # [a.wav, w.mpg, v.avi, b.mid]
            p.click("Button3")
            p.wait_message_box(timeout=60)
            a, b = os.path.realpath(self.a), os.path.realpath(self.b)
            shown = []
            for what, title, width, height in p.video_log():
                # The window maps with the previous entry's caption before it
                # is sized for the video entry: follow the video captions.
                is_video = title.endswith((".mpg-", ".avi-"))
                if what != "unmap" and is_video and (not shown or shown[-1] != title):
                    shown.append(title)
            self.assertEqual(shown, [f"-{b}/w.mpg-", f"-{a}/v.avi-"])
            p.dismiss_message_box()
            p.watch.wait_for(lambda: not p.video_window().mapped, 10, "the video window to hide")
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""End to end: the real program started once in its own X server; its main
window as the X server sees it, then closed the way a user closes it.

Usage: launch_test.py SORVANTA_BINARY
"""

import os
import struct
import sys
import tempfile
import unittest

from driver import Player

HERE = os.path.dirname(os.path.abspath(__file__))
ICON = os.path.join(HERE, "..", "..", "resources", "sorvanta.ico")
BINARY = None


def ico_argb(path):
    """The first image of a Windows icon file (a paletted BMP with its AND
    mask) as (width, height, ARGB words, row by row from the top)."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1 and count >= 1, "not an icon file"
    offset = struct.unpack_from("<I", data, 6 + 12)[0]
    header, width, height2, _, bits = struct.unpack_from("<IiiHH", data, offset)
    height = height2 // 2  # colour rows, then as many mask rows
    assert bits in (1, 4, 8), f"{bits}-bit icons are not read here"
    palette_at = offset + header
    palette = [struct.unpack_from("<I", data, palette_at + 4 * i)[0] for i in range(1 << bits)]
    stride = (width * bits + 31) // 32 * 4
    pixels_at = palette_at + 4 * len(palette)
    mask_at = pixels_at + stride * height
    mask_stride = (width + 31) // 32 * 4
    argb = []
    for y in range(height):
        row = pixels_at + (height - 1 - y) * stride  # stored bottom-up
        mask_row = mask_at + (height - 1 - y) * mask_stride
        for x in range(width):
            bit = x * bits
            index = (data[row + bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
            transparent = (data[mask_row + x // 8] >> (7 - x % 8)) & 1
            argb.append(0 if transparent else 0xFF000000 | (palette[index] & 0xFFFFFF))
    return width, height, argb


class LaunchMainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cwd = tempfile.TemporaryDirectory(prefix="sorvanta-e2e-launch-")
        cls.player = Player(BINARY, cls.cwd.name, timeout=30)
        cls.window = cls.player.watch.describe(cls.player.main.xid)

    @classmethod
    def tearDownClass(cls):
        cls.player.stop()  # ends the program if a test left it running
        cls.cwd.cleanup()

    def test_main_window_is_titled_sorvanta(self):
        self.assertEqual(self.window["wm_name"], "sorvanta")
        self.assertEqual(self.window["net_wm_name"], "sorvanta")

    def test_main_window_belongs_to_the_started_program(self):
        self.assertEqual(self.window["pid"], self.player.proc.pid)

    def test_client_area_is_393_by_279_and_cannot_be_resized(self):
        self.assertEqual((self.window["width"], self.window["height"]), (393, 279))
        self.assertEqual(self.window["min_size"], (393, 279))
        self.assertEqual(self.window["max_size"], (393, 279))

    def test_window_sits_at_its_designed_position(self):
        # With no window manager to move it, the window stays where it asked to be.
        self.assertEqual((self.window["x"], self.window["y"]), (271, 109))

    def test_only_the_main_window_is_shown_at_start(self):
        shown = [w["net_wm_name"] or w["wm_name"] for w in self.player.watch.viewable_top_levels()
                 if w["pid"] == self.player.proc.pid]
        self.assertEqual(shown, ["sorvanta"])

    def test_window_carries_the_application_icon(self):
        # The icon handed to the desktop is the 32 x 32 application icon.
        expected = ico_argb(ICON)
        self.assertEqual(expected[:2], (32, 32))
        # Set once the window has been painted, a moment after it maps.
        def with_icon():
            window = self.player.watch.describe(self.player.main.xid)
            return window if window["icons"] else None
        window = self.player.watch.wait_for(with_icon, 10, "the window's icon")
        icons = {(w, h): argb for w, h, argb in window["icons"]}
        self.assertIn((32, 32), icons, f"no 32 x 32 image among the window's icons {sorted(icons)}")
        self.assertEqual(len(icons[(32, 32)]), 32 * 32)
        different = sum(1 for a, b in zip(icons[(32, 32)], expected[2]) if a != b)
        self.assertEqual(different, 0)

    def test_closing_the_window_ends_the_program_with_status_zero(self):
        # Runs last (see load_tests): the program is gone afterwards.
        self.assertTrue(self.window["accepts_delete"], "the window does not take WM_DELETE_WINDOW")
        self.assertEqual(self.player.close(), 0)


def load_tests(loader, tests, pattern):
    names = loader.getTestCaseNames(LaunchMainWindow)
    last = "test_closing_the_window_ends_the_program_with_status_zero"
    ordered = [n for n in names if n != last] + [last]
    return unittest.TestSuite(LaunchMainWindow(n) for n in ordered)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""Takes the README's pictures of the running player, each run in its own
private X server (Xvfb, no window manager, so windows have no frame):

  main-window.png          the main window with a demo folder and a playlist
  main-window-200.png      the same at 200 % scaling (QT_SCALE_FACTOR=2)
  video-window-zoom2.png   the video window playing a generated clip with
                           "倍表示" set to 2 (twice the clip's 320 x 240)

Usage: scripts/with-driver.sh scripts/screenshots.py [-b BUILD_DIR] [-o OUT_DIR]
           [--also-scale S ...] [--only NAME ...]

OUT_DIR defaults to docs/. --also-scale 1.5 adds main-window-150.png, for
checking other scalings by eye; --only main-window.png takes just that one.
Needs Xvfb, python3-xlib and ffmpeg (all in scripts/install-deps.sh). Drives
the program through the driver of the end-to-end tests (tests/driver).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from driver import FILE_LIST, Player

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DEMO_FILES = ["01 overture.mp3", "02 night walk.mp3", "03 lullaby.mid", "04 rain.wav", "intro.mpg"]
DEMO_FOLDERS = ["live", "videos"]


# ---------------------------------------------------------------- pictures

def png(path, width, height, rgb):
    """Writes 8-bit RGB rows (bytes, width * 3 each) as a PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def shrink(path):
    """A video frame has too many colours for a small PNG: with ImageMagick
    (Debian's, in /usr/bin), keep 256 of them; a fifth of the size, and the
    difference does not show."""
    convert = "/usr/bin/convert"
    if os.access(convert, os.X_OK):
        subprocess.run([convert, path, "-dither", "None", "-colors", "256", "PNG8:" + path], check=True)


def settled_grab(watch, window, timeout=10.0):
    """Grabs until two grabs 0.3 s apart agree and show more than one
    colour: the window has finished painting (before its first paint it is
    all black, and stays so for a while on a busy machine)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        watch.wait(0.3)
        rgb = watch.grab(window)
        if rgb == last and rgb.count(rgb[:3]) * 3 != len(rgb):
            return rgb
        last = rgb
        if time.monotonic() > deadline:
            raise TimeoutError(f"the window {window!r} did not settle")


def colourful(rgb, width, height):
    """A rendered video frame: many distinct colours in each quarter. Before
    the first frame the window shows whatever lay beneath it (black screen,
    part of the main window), which fails this in the lower quarters."""
    for top in (0, height // 2):
        for left in (0, width // 2):
            colours = set()
            for y in range(top, top + height // 2, 7):
                row = y * width * 3
                for x in range(left, left + width // 2, 7):
                    colours.add(rgb[row + x * 3:row + x * 3 + 3])
            if len(colours) < 50:
                return False
    return True


# ---------------------------------------------------------------- the program

class Session(Player):
    """The player in a private X server at a Qt scale factor (the end-to-end
    tests' driver), with the clicks and waits the pictures need."""

    def __init__(self, binary, cwd, scale=1.0, timeout=30):
        super().__init__(binary, cwd, timeout=timeout, scale=scale)

    def click_and_settle(self, control, button=1, row=None):
        """A click on a control (on a row of it for a list), and a moment
        for the program to take it."""
        if row is None:
            self.click(control, button)
        else:
            self.click_row(control, row)
        self.watch.pump(0.1)

    def wait_window(self, predicate, what):
        return self.watch.wait_for(lambda: next((w for w in self.watch.mapped() if predicate(w)), None),
                                   self.timeout, what)


def main_window_shot(binary, work, scale, out):
    folder = os.path.join(work, "Music")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in DEMO_FOLDERS:
        os.mkdir(os.path.join(folder, name))
    for name in DEMO_FILES:
        open(os.path.join(folder, name), "wb").close()
    s = Session(binary, folder, scale)
    try:
        # Two files onto the playlist, the second file left selected.
        for row in (0, 1):
            s.click_and_settle(FILE_LIST, row=row)
            s.click_and_settle("Button1")  # "->"
        rgb = settled_grab(s.watch, s.main)
        png(out, s.main.width, s.main.height, rgb)
    finally:
        s.stop()


def video_window_shot(binary, work, out):
    folder = os.path.join(work, "videos")
    os.makedirs(folder)
    clip = os.path.join(folder, "mandelbrot.avi")
    # 320 x 240 MPEG-4 with a PCM track, long enough to be caught playing.
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25,trim=duration=20",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20",
                    "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", "-ac", "2", "-shortest", clip],
                   check=True)
    s = Session(binary, folder)
    try:
        s.click_and_settle("ComboBox1", button=5)  # the wheel moves 倍表示 from "1" to "2"
        s.click_and_settle("Button4")  # 連続再生
        video = s.wait_window(lambda w: w.xid != s.main.xid and (w.width, w.height) == (640, 480),
                              "the video window at 640x480")
        # The picture moves, so two grabs never agree: wait for a rendered
        # frame, then take one a second into the clip.
        deadline = time.monotonic() + s.timeout
        while not colourful(s.watch.grab(video), video.width, video.height):
            if time.monotonic() > deadline:
                raise TimeoutError("no video frame appeared")
            s.watch.pump(0.2)
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            s.watch.pump(end - time.monotonic())
        rgb = s.watch.grab(video)
        png(out, video.width, video.height, rgb)
        shrink(out)
    finally:
        s.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-b", "--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("-o", "--out", default=os.path.join(ROOT, "docs"))
    parser.add_argument("--also-scale", type=float, action="append", default=[])
    parser.add_argument("--only", action="append", default=[], help="take only this picture (repeatable)")
    args = parser.parse_args()

    binary = os.path.join(os.path.abspath(args.build), "app", "sorvanta")
    if not os.access(binary, os.X_OK):
        sys.exit(f"screenshots: {binary} is missing; build first")
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="sv-")
    try:
        shots = [(1.0, "main-window.png"), (2.0, "main-window-200.png")]
        shots += [(s, f"main-window-{round(s * 100)}.png") for s in args.also_scale]
        wanted = set(args.only) or {name for _, name in shots} | {"video-window-zoom2.png"}
        for scale, name in shots:
            if name in wanted:
                out = os.path.join(args.out, name)
                main_window_shot(binary, work, scale, out)
                print(f"saved {out}")
        if "video-window-zoom2.png" in wanted:
            out = os.path.join(args.out, "video-window-zoom2.png")
            video_window_shot(binary, work, out)
            print(f"saved {out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

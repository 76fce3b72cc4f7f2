"""End to end: the entry before one that cannot be played is heard to its
last sample, and only then does the message come. The real program plays
folders of generated files in a private X server into a private PulseAudio
null sink whose output is recorded and dated sample by sample (see
harness/joins.py); the message box is dated on the same clock.

One folder run per row: a good entry (a 1 s tone as WAV, MP3 or AVI with a
picture, or a MIDI song), then an entry that cannot be played, then a
third entry at another pitch that must never be heard, since the run halts
on the bad one. The bad entry is damaged, empty, a list of other files, or
was a media file when the folder was listed and is by the click a FIFO, a
directory, or gone.

For each row, on the recording:
  the good entry's sound lasts its own length (as the file decodes, or
  the song's length when it plays alone), within 2 ms; the message comes 0-50 ms after its
  last sample (the clocks agree within CLOCK_TOLERANCE, and a busy machine
  takes up to BUSY_MS longer to show a window); nothing of the
  third entry is heard. And when the first entry is the bad one, the
  message comes at once and nothing is heard.

Usage: failed_follower_test.py SORVANTA_BINARY
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

import numpy as np

from harness import joins  # noqa: E402
from harness.joins import Entry  # noqa: E402

BINARY = None
CLOCK_TOLERANCE = 0.03  # s: the recording's clock and the X events' agree within this
LENGTH_MS = 2  # how far the good entry's heard length may be from its own
BOX_AFTER_MS = 50  # the message comes at most this long after the last sample...
BUSY_MS = 40  # ...give or take a busy machine's delay in showing a window
AFTER_HZ = 1234  # the entry after the bad one: no harmonic of the good ones
AFTER_LEVEL = 0.05  # it counts as heard above this amplitude (the tones': 0.5)


def noise(path):
    """64 KiB of random bytes: no demuxer accepts them."""
    with open(path, "wb") as f:
        f.write(np.random.default_rng(28).integers(0, 256, 64 * 1024, dtype=np.uint8).tobytes())


def empty(path):
    open(path, "wb").close()


def playlist(path):
    """A list naming the third entry: it must not be followed."""
    with open(path, "w") as f:
        f.write("#EXTM3U\n" + os.path.join(os.path.dirname(path), "c.wav") + "\n")


def fifo(path):
    os.remove(path)
    os.mkfifo(path)


def directory(path):
    os.remove(path)
    os.mkdir(path)


def vanished(path):
    os.remove(path)


# (row, good entry, bad entry's name, how it is made, what it becomes after
# the folder was listed)
ROWS = [
    ("WAV, then damaged", Entry("a.wav", "tone", 1.0, fmt="WAV"), "b.mp3", noise, None),
    ("WAV, then empty", Entry("a.wav", "tone", 1.0, fmt="WAV"), "b.wav", empty, None),
    ("WAV, then a playlist", Entry("a.wav", "tone", 1.0, fmt="WAV"), "b.mp3", playlist, None),
    ("WAV, then a FIFO", Entry("a.wav", "tone", 1.0, fmt="WAV"), "b.mp3", noise, fifo),
    ("WAV, then a directory", Entry("a.wav", "tone", 1.0, fmt="WAV"), "b.wav", noise, directory),
    ("WAV, then vanished", Entry("a.wav", "tone", 1.0, fmt="WAV"), "b.wav", noise, vanished),
    ("MP3, then damaged", Entry("a.mp3", "tone", 1.0, fmt="MP3"), "b.mp3", noise, None),
    ("MIDI, then damaged", Entry("a.mid", "song", 1.0, fmt="MIDI"), "b.mp3", noise, None),
    ("AVI, then empty", Entry("a.avi", "video", 1.0, freq=joins.TONE_HZ, fmt="AVI"), "b.avi", empty, None),
]


def sounding_ms(x):
    """How long a recording (or a decoded file) sounds, first to last 1 ms
    window above dead silence."""
    span = joins.sounding_range(joins.envelope_ms(x), joins.DEAD_SILENCE)
    return 0 if span is None else span[1] + 1 - span[0]


def own_ms(path):
    """How long the sound of a sampled file lasts as it decodes."""
    wav = path + ".decoded.wav"
    joins.ffmpeg("-i", path, "-vn", "-ar", str(joins.RATE), "-ac", "2", "-c:a", "pcm_s16le", wav)
    try:
        return sounding_ms(joins.read_wav(wav)[1])
    finally:
        os.remove(wav)


class Result:
    def __init__(self, run):
        self.run = run
        x = run.x
        thr = joins.DEAD_SILENCE
        env = joins.envelope_ms(x)
        span = joins.sounding_range(env, thr)
        self.first = self.last = None
        if span is not None:
            self.first = run.rec.time_of(span[0] * joins.RATE / 1000)
            self.last = run.rec.time_of((span[1] + 1) * joins.RATE / 1000)
            self.heard_ms = span[1] + 1 - span[0]
        else:
            self.heard_ms = 0
        times, amps = joins.tone_amplitudes(x, [AFTER_HZ])
        self.after = sum(b - a for a, b in joins.spans(times[amps[:, 0] >= AFTER_LEVEL])) if len(times) else 0
        self.box = run.boxes[0] if run.boxes else None


RESULTS = {}
OWN_MS = {}  # row: the good entry's own length
SONG_MS = None  # the song's own length, heard when it plays alone


def play(server, folder, before=None):
    return Result(joins.SorvantaRun(BINARY, folder, server, timeout=30, before=before))


def setUpModule():
    global SONG_MS
    root = tempfile.mkdtemp(prefix="sorvanta-e2e-failed-")
    server = None
    try:
        server = joins.PulseServer()
        for name, good, bad, make, change in ROWS:
            folder = os.path.join(root, name.replace(" ", "_").replace(",", ""))
            joins.make_folder(folder, [good, Entry("c.wav", "tone", 1.0, freq=AFTER_HZ)])
            if good.kind != "song":
                OWN_MS[name] = own_ms(os.path.join(folder, good.name))
            path = os.path.join(folder, bad)
            make(path)
            RESULTS[name] = play(server, folder, None if change is None else lambda p, path=path, change=change:
                                 change(path))
        alone = os.path.join(root, "song")
        joins.make_folder(alone, [Entry("a.mid", "song", 1.0)])
        # The shorter of two: a recording can only gain a stray window.
        SONG_MS = min(play(server, alone).heard_ms for _ in range(2))
        first = os.path.join(root, "first")
        joins.make_folder(first, [Entry("b.wav", "tone", 1.0, freq=AFTER_HZ)])
        noise(os.path.join(first, "a.mp3"))
        RESULTS["bad first entry"] = play(server, first)
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(root, ignore_errors=True)


class FailedFollower(unittest.TestCase):
    def test_the_entry_before_is_heard_whole_then_the_message_comes(self):
        lines = []
        for name, good, *_ in ROWS:
            r = RESULTS[name]
            own = SONG_MS if good.kind == "song" else OWN_MS[name]
            box_ms = None if r.box is None or r.last is None else 1000 * (r.box - r.last)
            lines.append(f"{name:28s} heard {r.heard_ms:6.0f} ms of {own:.0f}, message "
                         f"{'none' if box_ms is None else f'{box_ms:+.0f} ms'} after its last sample, "
                         f"third entry heard {1000 * r.after:.0f} ms")
            with self.subTest(row=name):
                self.assertLessEqual(abs(r.heard_ms - own), LENGTH_MS, f"{name}: heard {r.heard_ms} ms of {own}")
                self.assertIsNotNone(box_ms, f"{name}: no message")
                self.assertGreaterEqual(box_ms, -1000 * CLOCK_TOLERANCE, f"{name}: message while it still sounded")
                self.assertLessEqual(box_ms, BOX_AFTER_MS + 1000 * CLOCK_TOLERANCE + BUSY_MS, f"{name}: message late")
                self.assertEqual(r.after, 0, f"{name}: the entry after the bad one was heard")
                self.assertEqual(r.run.exit_code, 0)
        first = RESULTS["bad first entry"]
        wait = None if first.box is None else first.box - first.run.click_time
        lines.append(f"{'bad first entry':28s} message {wait if wait is None else f'{1000 * wait:.0f} ms'} "
                     f"after the click, heard {first.heard_ms} ms")
        print("\n" + "\n".join(lines), file=sys.stderr)
        with self.subTest(row="bad first entry"):
            self.assertIsNotNone(wait)
            self.assertLess(wait, 1.0)
            self.assertEqual(first.heard_ms, 0)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

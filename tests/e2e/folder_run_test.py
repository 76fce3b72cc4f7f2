"""End to end: the real program plays a folder of real media files in its
own X server, through libmpv and FluidSynth.

Checks, from the X windows alone, that a folder run goes through every entry
to "終了", that the video window is shown only for video entries, at natural
and at double size, with "-name-" as its caption, and that an unplayable
entry halts the run with a message until the user stops it.

Usage: folder_run_test.py SORVANTA_BINARY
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
MEDIA = None  # generated once for the whole file

# Folder entries: name in the folder, generated fixture, natural picture size.
ENTRIES = [
    ("1.wav", "tone.wav", None),
    ("2.avi", "clip.avi", (320, 240)),
    ("3.mid", "song.mid", None),
    ("4.mpeg", "clip.mpeg", (352, 288)),
    ("5.DAT", "vcd.dat", (352, 262)),
]


def setUpModule():
    global MEDIA
    MEDIA = tempfile.mkdtemp(prefix="sorvanta-e2e-media-")
    subprocess.run(["sh", FIXTURES, MEDIA], check=True)


def tearDownModule():
    shutil.rmtree(MEDIA, ignore_errors=True)


def make_folder(entries):
    folder = tempfile.mkdtemp(prefix="sorvanta-e2e-")
    for name, source, _ in entries:
        path = os.path.join(folder, name)
        if source is None:
            with open(path, "wb") as f:
                f.write(os.urandom(4096))
        else:
            shutil.copy(os.path.join(MEDIA, source), path)
    return folder


def shown_states(player):
    """(caption, width, height) of the video window whenever it changed while shown."""
    states = []
    for what, title, width, height in player.video_log():
        if what != "unmap":
            state = (title, width, height)
            if not states or states[-1] != state:
                states.append(state)
    return states


class FolderRun(unittest.TestCase):
    def setUp(self):
        self.folder = make_folder(ENTRIES)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_folder(self, zoom):
        with Player(BINARY, self.folder) as p:
            if zoom == 2:
                # A wheel step down over the selector picks "2" without a popup.
                p.click("ComboBox1", button=5)
                p.watch.pump(0.3)
            p.click("Button4")
            box = p.wait_message_box(timeout=60)
            form2 = p.video_window()
            self.assertIsNotNone(form2, "the video window was never shown")
            # "終了" comes after the last entry, with the video window still up.
            self.assertTrue(form2.mapped)
            self.assertEqual(form2.title, "-5.DAT-")
            p.dismiss_message_box()
            p.watch.wait_for(lambda: not p.video_window().mapped, 10, "the video window to hide")
            self.assertEqual(len(p.message_boxes()), 0)

            states = shown_states(p)
            for name, _, size in ENTRIES:
                if size is not None:
                    expected = (f"-{name}-", size[0] * zoom, size[1] * zoom)
                    self.assertIn(expected, states)
            # Hidden before the MIDI entry opens, and again when the run ends.
            unmaps = [title for what, title, *_ in p.video_log() if what == "unmap"]
            self.assertEqual(unmaps, ["-2.avi-", "-5.DAT-"], p.video_log())
            self.assertEqual(p.close(), 0)

    def test_plays_every_entry_to_the_end_at_natural_size(self):
        self.run_folder(zoom=1)

    def test_plays_video_at_double_size(self):
        self.run_folder(zoom=2)


PULSE = os.path.join(HERE, "..", "harness", "pulse-harness.sh")


class Sound(unittest.TestCase):
    """The folder run's sound reaches the user's audio system: a private
    PulseAudio server with a null sink, recorded while the run plays."""

    def test_a_folder_run_of_a_tone_and_a_song_is_heard(self):
        folder = make_folder([("1.wav", "tone.wav", None), ("2.mid", "song.mid", None)])
        state = tempfile.mkdtemp(prefix="sorvanta-e2e-pulse-")
        recording = os.path.join(state, "run.wav")
        try:
            started = subprocess.run(["sh", PULSE, "start", state], capture_output=True, text=True)
            self.assertEqual(started.returncode, 0, started.stderr)
            env = dict(os.environ)
            for key in ("PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
                env.pop(key, None)
            for line in started.stdout.splitlines():
                if "=" in line:
                    key, value = line.split("=", 1)
                    env[key] = value
            subprocess.run(["sh", PULSE, "record", state, recording], check=True)
            with Player(BINARY, folder, env=env) as p:
                p.click("Button4")
                p.dismiss_message_box()  # "終了"
                self.assertEqual(p.close(), 0)
            subprocess.run(["sh", PULSE, "stop-record", state], check=True)
            checked = subprocess.run(["sh", PULSE, "check", recording], capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        finally:
            subprocess.run(["sh", PULSE, "stop-record", state], check=False)
            subprocess.run(["sh", PULSE, "stop", state], check=False)
            shutil.rmtree(state, ignore_errors=True)
            shutil.rmtree(folder, ignore_errors=True)


class UnplayableEntries(unittest.TestCase):
    def assert_every_start_refused(self, binary, folder):
        """Two clicks on 連続再生 each bring a message and start nothing; the
        program then closes normally."""
        with Player(binary, folder) as p:
            for _ in range(2):
                p.click("Button4")
                p.dismiss_message_box()
            self.assertIsNone(p.video_window())
            self.assertEqual(p.close(), 0)

    def test_a_bad_later_entry_halts_the_run_until_stopped(self):
        folder = make_folder([("1.wav", "tone.wav", None), ("2.avi", None, None), ("3.wav", "tone.wav", None)])
        try:
            with Player(BINARY, folder) as p:
                p.click("Button4")
                p.dismiss_message_box()  # "cannot be played", for 2.avi
                # Halted, still running: the video window is shown for the .avi
                # with the previous entry's caption, and no "終了" follows.
                self.assertEqual(p.video_window().title, "-1.wav-")
                self.assertTrue(p.video_window().mapped)
                p.watch.pump(1.0)
                self.assertEqual(p.message_boxes(), [])
                # The video window lies over the main window's buttons: a click
                # on its picture while nothing is open reports the not-open
                # error and changes nothing.
                video = p.video_window()
                p.click_at(video, 300, 50)
                p.dismiss_message_box()
                self.assertTrue(video.mapped)
                p.move(video, 700, 500)
                p.click("Button4")  # stop
                p.watch.wait_for(lambda: not p.video_window().mapped, 10, "the video window to hide")
                # A good file plays normally afterwards.
                p.click("Button4")
                p.dismiss_message_box()
                self.assertEqual(p.close(), 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_a_bad_first_entry_never_starts_the_run(self):
        folder = make_folder([("1.mp3", None, None), ("2.wav", "tone.wav", None)])
        try:
            self.assert_every_start_refused(BINARY, folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_without_its_media_plugin_a_run_reports_instead_of_crashing(self):
        # The program alone, without the plugin that holds the media devices:
        # the background load fails quietly, the click reports the file as
        # unplayable (every time), and the program stays usable.
        alone = tempfile.mkdtemp(prefix="sorvanta-e2e-alone-")
        folder = make_folder([("1.wav", "tone.wav", None)])
        try:
            binary = os.path.join(alone, "sorvanta")
            shutil.copy(BINARY, binary)
            self.assert_every_start_refused(binary, folder)
        finally:
            shutil.rmtree(alone, ignore_errors=True)
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""The Windows build under Wine, end to end: sorvanta.exe from the gathered
folder, in the X server and with the PulseAudio server that wine-test.sh
started (DISPLAY, and the client environment in PULSE_ENV_FILE).

  * the main window maps as "sorvanta" (a screenshot is kept);
  * a folder run of WAV, MP3, MIDI, AVI, MPEG-1 and a Video-CD .dat plays
    entry by entry, each heard at its own pitch in the sink's recording, and
    ends with "終了";
  * the video window takes the clips' natural sizes, and twice those with "2";
  * a damaged file brings the fixed message;
  * closing the main window ends the program with exit code 0.

Usage: wine_e2e.py STAGE WORK  (WINE names the wine64 loader)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))

from driver import Player  # noqa: E402
import writers  # noqa: E402

PULSE = os.path.join(HERE, "..", "harness", "pulse-harness.sh")
STAGE = WORK = MEDIA = None
WINE = os.environ.get("WINE", "wine64")
# Wine starts slowly, the more so while the machine builds: generous waits.
TIMEOUT = 90

# name in the folder, pitch heard (Hz), natural picture size
ENTRIES = [
    ("1.wav", 440, None),
    ("2.mp3", 550, None),
    ("3.mid", 1047, None),
    ("4.avi", 660, (320, 240)),
    ("5.mpg", 770, (352, 288)),
    ("6.DAT", 880, (352, 262)),
]


class Server:
    """The X server wine-test.sh runs, shared by every player."""
    display = os.environ.get("DISPLAY")

    def stop(self):
        pass


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def write_midi(path, key=84):
    """About 1.5 s of one held note on a flute (a near-sine timbre), C6 by default."""
    events = [writers.vlq(0) + bytes([0xC0, 73]),
              writers.vlq(0) + bytes([0x90, key, 100]),
              writers.vlq(1440) + bytes([0x80, key, 64])]
    with open(path, "wb") as f:
        f.write(writers.smf(0, [writers.track(events)], division=480))


def make_media(out):
    tone = "sine=frequency={}:sample_rate=44100:duration=1.5".format
    pic = "testsrc=size={}:rate={}:duration=1.5".format
    ffmpeg("-f", "lavfi", "-i", tone(440), "-ac", "2", "-c:a", "pcm_s16le", f"{out}/1.wav")
    ffmpeg("-f", "lavfi", "-i", tone(550), "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", f"{out}/2.mp3")
    write_midi(f"{out}/3.mid")
    ffmpeg("-f", "lavfi", "-i", pic("320x240", 25), "-f", "lavfi", "-i", tone(660),
           "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", "-ac", "2", "-shortest", f"{out}/4.avi")
    ffmpeg("-f", "lavfi", "-i", pic("352x288", 25), "-f", "lavfi", "-i", tone(770),
           "-c:v", "mpeg1video", "-b:v", "1M", "-c:a", "mp2", "-b:a", "192k", "-ac", "2", "-f", "mpeg",
           f"{out}/5.mpg")
    ffmpeg("-f", "lavfi", "-i", pic("352x240", "30000/1001"), "-f", "lavfi", "-i", tone(880),
           "-target", "ntsc-vcd", "-aspect", "4:3", f"{out}/vcd.mpg")
    writers.write_cdxa(f"{out}/vcd.mpg", f"{out}/6.DAT")
    os.remove(f"{out}/vcd.mpg")


def pitches(path, hop=2048, size=4096, min_rms=0.01):
    """The pitches heard in a recording, in order: each run of at least three
    windows whose strongest frequency stays within 5 % counts once."""
    with wave.open(path) as w:
        rate = w.getframerate()
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float) / 32768
        data = data.reshape(-1, w.getnchannels()).mean(axis=1)
    window = numpy.hanning(size)
    found, current, count = [], None, 0
    for start in range(0, len(data) - size, hop):
        block = data[start:start + size]
        if numpy.sqrt(numpy.mean(block ** 2)) < min_rms:
            current, count = None, 0
            continue
        spectrum = numpy.abs(numpy.fft.rfft(block * window))
        f = numpy.argmax(spectrum[1:]) * rate / size + rate / size
        if current is not None and abs(f - current) <= 0.05 * current:
            count += 1
        else:
            current, count = f, 1
        if count == 3:
            found.append(round(current))
    return found


def pitch_order(heard, expected):
    """The expected pitches in the order heard (each matched within 5 %)."""
    order = []
    for f in heard:
        for e in expected:
            if abs(f - e) <= 0.05 * e and (not order or order[-1] != e):
                order.append(e)
    return order


def dismiss(p, timeout=TIMEOUT):
    """Closes the message box with its OK button. Without a window manager
    Wine gives no window the X input focus, so a key would reach nothing: a
    mouse user's click it is (the button sits at the box's lower right)."""
    box = p.wait_message_box(timeout=timeout)
    p.click_at(box, box.width - 50, box.height - 23)
    p.watch.wait_for(lambda: not (p.watch.windows.get(box.xid) and p.watch.windows[box.xid].mapped), timeout,
                     "the message box to close")


def make_folder(names):
    folder = tempfile.mkdtemp(prefix="sorvanta-wine-")
    for name in names:
        shutil.copy(os.path.join(MEDIA, name), os.path.join(folder, name))
    return folder


def start(folder):
    env = dict(os.environ)
    with open(os.environ["PULSE_ENV_FILE"]) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key:
                env[key] = value
    return Player([WINE, os.path.join(STAGE, "sorvanta.exe")], folder, env=env, timeout=TIMEOUT,
                  server=Server(), platform=None)


class UnderWine(unittest.TestCase):
    def test_a_folder_run_is_heard_entry_by_entry_and_shown_at_both_sizes(self):
        folder = make_folder([name for name, _, _ in ENTRIES])
        state = os.path.join(WORK, "pulse")
        recording = os.path.join(WORK, "folder-run.wav")
        try:
            for zoom in (1, 2):
                subprocess.run(["sh", PULSE, "record", state, recording], check=True)
                with start(folder) as p:
                    if zoom == 2:
                        p.click("ComboBox1", button=5)
                        p.watch.pump(0.5)
                    p.click("Button4")
                    dismiss(p, timeout=120)  # "終了"
                    if zoom == 1:  # the window as the run left it, painted by now
                        subprocess.run(["import", "-display", Server.display, "-window", "root",
                                        os.path.join(WORK, "wine-main-window.png")], check=False)
                    states = {(w, h) for what, _, w, h in p.video_log() if what != "unmap"}
                    for name, _, size in ENTRIES:
                        if size is not None:
                            self.assertIn((size[0] * zoom, size[1] * zoom), states, (name, zoom))
                    self.assertEqual(p.close(), 0)
                subprocess.run(["sh", PULSE, "stop-record", state], check=True)
                expected = [hz for _, hz, _ in ENTRIES]
                heard = pitches(recording)
                self.assertEqual(pitch_order(heard, expected), expected, heard)
        finally:
            subprocess.run(["sh", PULSE, "stop-record", state], check=False)
            shutil.rmtree(folder, ignore_errors=True)

    def test_a_damaged_file_gets_the_message(self):
        folder = make_folder([])
        with open(os.path.join(folder, "1.mp3"), "wb") as f:
            f.write(os.urandom(4096))
        try:
            with start(folder) as p:
                p.click("Button4")
                dismiss(p)
                self.assertIsNone(p.video_window())
                self.assertEqual(p.close(), 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    STAGE, WORK = sys.argv[1], sys.argv[2]
    MEDIA = os.path.join(WORK, "program-media")
    os.makedirs(MEDIA, exist_ok=True)
    make_media(MEDIA)
    unittest.main(argv=sys.argv[:1], verbosity=2)

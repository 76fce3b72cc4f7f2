"""Media for the desktop tests: entries long enough to be skipped or stopped
over the bus before they end by themselves, made with ffmpeg at test time."""

import os
import subprocess


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def tone(path, seconds):
    """A 440 Hz tone, 22.05 kHz mono WAV (44 KB a second; an 8 kHz WAV plays for no time at all under the null audio output)."""
    ff("-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=22050:duration={seconds}", "-ac", "1", path)


def clip(path, seconds):
    """A small moving picture with sound, MPEG-4 in AVI (160x120, 10 frames a second)."""
    ff("-f", "lavfi", "-i", f"testsrc=size=160x120:rate=10:duration={seconds}",
       "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=22050:duration={seconds}",
       "-c:v", "mpeg4", "-q:v", "8", "-c:a", "pcm_s16le", "-ac", "1", "-shortest", path)


def folder(root, entries):
    """Makes `root` with (name as bytes or str, maker, seconds) entries; returns root."""
    os.makedirs(root, exist_ok=True)
    for name, maker, seconds in entries:
        path = os.path.join(os.fsencode(root), os.fsencode(name))
        maker(os.fsdecode(path), seconds)
    return root

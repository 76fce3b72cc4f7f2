#!/usr/bin/python3
"""Generates a hostile folder for the player: broken, disguised, odd and
special files under the media extensions it lists.

Usage: make-corpus.py [--small] OUTDIR

Writes:
  OUTDIR/good/      the good fixtures (tests/fixtures/make-media.sh)
  OUTDIR/decoy/     decoy.wav, the file every disguised playlist points at;
                    the player must never open it
  OUTDIR/corpus/    the hostile folder a run goes through
  OUTDIR/manifest.json  one record per corpus entry:
      name_hex  the name's bytes in hex (names are not always UTF-8)
      kind      what the file is (for reports)
      expect    "play"     plays without a message (good content)
                "fail"     cannot be opened: the fixed message
                "either"   broken media: plays (some of it) or fails, but
                           never anything else
                "long"     plays for hours: the run skips it with next
                "unlisted" not a regular file or hidden: never listed
  The corpus is made fresh for every test; nothing large is written (the
  hours-long file is sparse: a header and a hole).

--small keeps one truncation and one bit-flip per format (a few dozen files
in all, for `make test`); the full corpus has about 130.

Only the Python standard library and the ffmpeg command line are used.
"""
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_MEDIA = os.path.join(HERE, "..", "fixtures", "make-media.sh")
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from writers import smf, tempo, track, vlq  # noqa: E402

# Good fixture behind each extension the player lists.
FORMATS = {
    "mp3": "tone.mp3",
    "wav": "tone.wav",
    "mid": "song.mid",
    "avi": "clip.avi",
    "mpg": "clip.mpg",
    "mpeg": "clip.mpeg",
    "dat": "vcd.dat",
}


class Corpus:
    def __init__(self, out, small):
        self.out = os.path.abspath(out)
        self.small = small
        self.good = os.path.join(self.out, "good")
        self.decoy_dir = os.path.join(self.out, "decoy")
        self.dir = os.path.join(self.out, "corpus")
        self.decoy = os.path.join(self.decoy_dir, "decoy.wav")
        self.records = []
        self.random = random.Random(20261215)

    def path(self, name):
        return os.path.join(os.fsencode(self.dir), name if isinstance(name, bytes) else os.fsencode(name))

    def note(self, name, kind, expect):
        raw = name if isinstance(name, bytes) else os.fsencode(name)
        self.records.append({"name_hex": raw.hex(), "kind": kind, "expect": expect})

    def write(self, name, data, kind, expect):
        with open(self.path(name), "wb") as f:
            f.write(data)
        self.note(name, kind, expect)

    def good_bytes(self, ext):
        with open(os.path.join(self.good, FORMATS[ext]), "rb") as f:
            return f.read()

    # -- broken media -------------------------------------------------------

    def broken(self):
        for ext in FORMATS:
            data = self.good_bytes(ext)
            cuts = [("trunc-half", len(data) // 2)]
            flips = [("flip-body", 200)]
            if self.small:
                # One broken copy per format, truncated or flipped in turn.
                if list(FORMATS).index(ext) % 2:
                    cuts = []
                else:
                    flips = []
            else:
                cuts += [("trunc-1", 1), ("trunc-head", 16), ("trunc-64", 64), ("trunc-90pct", len(data) * 9 // 10)]
                flips += [("flip-head", 0), ("flip-many", 20)]
            for kind, at in cuts:
                # A MIDI file cut anywhere loses its End of Track: refused.
                self.write(f"{kind}.{ext}", data[:at], kind, "fail" if ext == "mid" else "either")
            for kind, every in flips:
                flipped = bytearray(data)
                if every == 0:
                    for _ in range(4):
                        i = self.random.randrange(min(64, len(flipped)))
                        flipped[i] ^= 1 << self.random.randrange(8)
                else:
                    for i in range(0, len(flipped), every):
                        j = min(len(flipped) - 1, i + self.random.randrange(every))
                        flipped[j] ^= 1 << self.random.randrange(8)
                self.write(f"{kind}.{ext}", bytes(flipped), kind, "either")
            self.write(f"zero-bytes.{ext}", b"", "zero bytes", "fail")
            self.write(f"random.{ext}", self.random.randbytes(4096), "random bytes",
                       "fail" if ext == "mid" else "either")

    # -- lengths --------------------------------------------------------------

    def lengths(self):
        self.write("short.wav", wav_header(4410 * 2, rate=44100, channels=1) + b"\x00\x10" * 4410,
                   "0.1 s", "play")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.1", "-c:a", "libmp3lame",
               self.path("short.mp3"))
        self.note("short.mp3", "0.1 s", "play")
        self.write("short.mid", smf(0, [track([vlq(0) + b"\x90\x45\x64", vlq(48) + b"\x80\x45\x40"])], division=240),
                   "0.1 s", "play")
        # Three hours of mono 44.1 kHz 16-bit silence: a header and a hole.
        hours = 3 * 3600 * 44100 * 2
        with open(self.path("hours.wav"), "wb") as f:
            f.write(wav_header(hours, rate=44100, channels=1))
            f.truncate(44 + hours)
        self.note("hours.wav", "3 hours, sparse", "long")
        # A header that claims hours over half a second of data.
        tone = self.good_bytes("wav")
        self.write("claims-hours.wav", wav_header(0xFFFFFF00, rate=44100, channels=2) + tone[44:],
                   "header claims hours", "play")
        # A MIDI song of half an hour: two notes far apart.
        self.write("half-hour.mid", smf(0, [track([vlq(0) + b"\x90\x45\x64", vlq(1800 * 2 * 480) + b"\x80\x45\x40"])]),
                   "30 minutes", "long")

    # -- MIDI structure -----------------------------------------------------

    def midi(self):
        notes = [vlq(0) + b"\x90\x45\x64", vlq(240) + b"\x45\x00"]
        self.write("midi-300-tracks.mid", smf(1, [track(notes)] * 300), "300 tracks", "play")
        self.write("midi-ntrks-65535.mid", smf(1, [track(notes)], ntrks=0xFFFF), "announces 65535 tracks", "fail")
        self.write("midi-format0-two-tracks.mid", smf(0, [track(notes)] * 2, ntrks=2), "format 0, 2 tracks", "fail")
        self.write("midi-tempo-zero.mid", smf(0, [track([vlq(0) + tempo(0)] + notes)]), "tempo 0", "either")
        self.write("midi-tempo-fastest.mid", smf(0, [track([vlq(0) + tempo(1)] + notes * 50)], division=0x7FFF),
                   "tempo 1 us per quarter", "either")
        # Hours of ticks at the slowest tempo: longer than a stream can be.
        slow = [vlq(0) + tempo(0xFFFFFF)] + [vlq(0x0FFFFFFF) + b"\xff\x01\x00"] * 8
        self.write("midi-tempo-slowest.mid", smf(0, [track(slow)], division=1), "years long", "either")
        self.write("midi-held-note.mid", smf(0, [track([vlq(0) + b"\x90\x45\x7f", vlq(240) + b"\xff\x01\x00"])]),
                   "note never released", "play")
        self.write("midi-running-status-across-sysex.mid",
                   smf(0, [track([vlq(0) + b"\x90\x45\x64", vlq(10) + b"\xf0\x03\x7e\x7f\xf7",
                                  vlq(10) + b"\x45\x00", vlq(10) + b"\xff\x01\x01x", vlq(10) + b"\x47\x40",
                                  vlq(100) + b"\x47\x00"])]),
                   "running status after sysex and meta", "either")
        self.write("midi-data-without-status.mid", smf(0, [track([vlq(0) + b"\x45\x64"])]), "no running status",
                   "fail")
        self.write("midi-smpte.mid", smf(0, [track(notes)], division=0xE728), "SMPTE division", "fail")
        self.write("midi-no-end-of-track.mid",
                   b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", 4) + b"\x00\x90\x45\x40",
                   "no End of Track", "fail")
        self.write("midi-sysex-past-end.mid", smf(0, [track([vlq(0) + b"\xf0" + vlq(0x0FFFFFFF) + b"\x01"])]),
                   "sysex length past the end", "fail")
        self.write("midi-chord-1000.mid",
                   smf(0, [track([vlq(0) + bytes([0x90 | (i % 16), 20 + i % 90, 100]) for i in range(1000)]
                                 + [vlq(480) + b"\xb0\x7b\x00"])]),
                   "1000 note-ons at once", "play")
        self.write("midi-header-2gb.mid", b"MThd" + struct.pack(">I", 0x7FFFFFFF) + struct.pack(">HHH", 0, 1, 96),
                   "header length 2 GB", "fail")
        if not self.small:
            # The longest song 16 MB of events can announce: far beyond what
            # any sample counter can hold.
            huge = [vlq(0) + tempo(0xFFFFFF)] + [vlq(0x0FFFFFFF) + b"\xff\x01\x00"] * 100000
            self.write("midi-endless.mid", smf(0, [track(huge)], division=1), "announces 1e16 s", "either")

    # -- pictures -------------------------------------------------------------

    def pictures(self):
        mpg = bytearray(self.good_bytes("mpg"))
        # Every MPEG-1 sequence header: 12-bit width and height, both at maximum.
        i = mpg.find(b"\x00\x00\x01\xb3")
        while i >= 0:
            mpg[i + 4:i + 7] = b"\xff\xff\xff"
            i = mpg.find(b"\x00\x00\x01\xb3", i + 4)
        self.write("huge-sequence-header.mpg", bytes(mpg), "MPEG-1 header 4095x4095", "either")

        avi = bytearray(self.good_bytes("avi"))
        i = avi.find(b"avih")
        if i >= 0:
            avi[i + 8 + 32:i + 8 + 40] = struct.pack("<II", 65535, 65535)
        i = avi.find(b"strf")
        if i >= 0:
            avi[i + 8 + 4:i + 8 + 12] = struct.pack("<ii", 65535, 65535)
        self.write("huge-avi-header.avi", bytes(avi), "AVI header 65535x65535", "either")

        self.write("huge-y4m.avi", b"YUV4MPEG2 W16384 H16384 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + bytes(4096),
                   "raw video header 16384x16384", "either")
        self.write("huge-y4m-wide.mpeg", b"YUV4MPEG2 W32760 H2 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + bytes(98280),
                   "raw video 32760x2", "either")
        png = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 6, 0, 0, 0))
        self.write("huge-png.mpg", png + png_chunk(b"IDAT", b"\x78\x9c\x03\x00\x00\x00\x00\x01") + png_chunk(b"IEND", b""),
                   "PNG header 30000x30000", "either")
        bmp_header = b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 20000, 20000, 1,
                                                                             24, 0, 0, 0, 0, 0, 0)
        self.write("huge-bmp.avi", bmp_header + bytes(1024), "BMP header 20000x20000", "either")

    # -- Video-CD ---------------------------------------------------------------

    def video_cd(self):
        self.write("riff-cdxa-garbage.dat",
                   b"RIFF" + struct.pack("<I", 4 + 8 + 16 + 8 + 2352 * 4) + b"CDXA" + b"fmt " + struct.pack("<I", 16)
                   + bytes(16) + b"data" + struct.pack("<I", 2352 * 4) + self.random.randbytes(2352 * 4),
                   "RIFF/CDXA header over random sectors", "either")
        self.write("wav-as.dat", self.good_bytes("wav"), "a WAV under .dat", "play")
        self.write("text.dat", b"Just some notes, not a Video-CD.\n" * 20, "text", "fail")
        self.write("mpg-as.dat", self.good_bytes("mpg"), "plain MPEG-1 under .dat", "play")

    # -- disguised playlists and references -----------------------------------

    def disguised(self):
        d = self.decoy
        rel = os.path.relpath(d, self.dir)
        playlists = {
            "m3u.mp3": f"#EXTM3U\n#EXTINF:1,decoy\n{d}\n",
            "m3u-relative.wav": f"#EXTM3U\n{rel}\n",
            "plain-list.mp3": f"{d}\n",
            "pls.wav": f"[playlist]\nFile1={d}\nTitle1=decoy\nNumberOfEntries=1\nVersion=2\n",
            "edl.avi": f"# mpv EDL v0\n{d},0,0.5\n",
            "edl-relative.mpg": f"# mpv EDL v0\n{rel}\n",
            "cue.dat": f'FILE "{d}" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n',
            "cue-relative.wav": f'FILE "{rel}" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n',
            "ffconcat.mpeg": f"ffconcat version 1.0\nfile '{d}'\n",
            "hls.mp3": f"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n{d}\n#EXT-X-ENDLIST\n",
            "sdp.wav": "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=decoy\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n",
            "m3u.mid": f"#EXTM3U\n{d}\n",
        }
        for name, text in playlists.items():
            self.write(name, text.encode(), "disguised " + name.split(".")[0], "fail")
        buf = os.path.join(self.out, "zip.tmp")
        with zipfile.ZipFile(buf, "w") as z:
            z.write(d, "decoy.wav")
        with open(buf, "rb") as f:
            self.write("zip.avi", f.read(), "zip archive holding a WAV", "fail")
        os.remove(buf)

    # -- names ------------------------------------------------------------------

    def names(self):
        tone = self.good_bytes("wav")
        names = [
            b"-rf.wav", b"--help.mp3", b"--ao=null.wav", b"-.wav",
            b"new\nline.wav", b"tab\there.wav", b"carriage\rreturn.wav",
            b"$(touch PWNED).wav", b"`touch PWNED`.wav", b"semi;pipe|amp&gt>lt<.wav", b"quote'double\".wav",
            b"star*question?[set].wav", b"back\\slash.wav", b"percent%s%n%x.wav", b"~tilde.wav", b"space .wav",
            b"edl:scheme.wav", b"http:no-scheme.wav", b"memory:x.wav",
            b"a" * 251 + b".wav",
            "音".encode() * 83 + b".wav",
            b"\xff\xfe caf\xe9.wav", b"\xed\xb2\x80 surrogate.wav", b"\xc0\xaf overlong.wav",
            "café NFC.wav".encode(), "cafe\u0301 NFD.wav".encode(),
            b"UPPER.WAV", b"Mixed.WaV", b"double.wav.wav",
        ]
        if self.small:
            names = [n for n in names if n in (b"-rf.wav", b"new\nline.wav", b"$(touch PWNED).wav", b"--ao=null.wav",
                                                 b"semi;pipe|amp&gt>lt<.wav", b"\xff\xfe caf\xe9.wav",
                                                 b"edl:scheme.wav", b"a" * 251 + b".wav")]
        for name in names:
            assert len(name) <= 255, name
            self.write(name, tone, "good WAV, odd name", "play")
        self.write(b"\xff odd.mid", self.good_bytes("mid"), "good MIDI, odd name", "play")
        self.write(b"colon:name.avi", self.good_bytes("avi"), "good AVI, odd name", "play")
        self.write(b"-dash.mpeg", self.good_bytes("mpeg"), "good MPEG, odd name", "play")

    # -- special files ----------------------------------------------------------

    def special(self):
        os.mkfifo(self.path("fifo.wav"))
        self.note("fifo.wav", "FIFO", "unlisted")
        for name, target, kind in [("zero.mp3", "/dev/zero", "link to /dev/zero"),
                                   ("urandom.wav", "/dev/urandom", "link to /dev/urandom"),
                                   ("dangling.mid", "/nonexistent/nothing.mid", "dangling link"),
                                   ("loop.wav", "loop.wav", "link to itself"),
                                   ("dirlink.avi", "/", "link to a directory")]:
            os.symlink(target, self.path(name))
            self.note(name, kind, "unlisted")
        os.mkdir(self.path("directory.mp3"))
        self.note("directory.mp3", "directory", "unlisted")
        self.write(".hidden.wav", self.good_bytes("wav"), "hidden", "unlisted")
        self.records[-1]["expect"] = "unlisted"
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.bind(self.path("socket.wav"))
            self.note("socket.wav", "socket", "unlisted")
        except OSError:
            pass  # a path too long for a socket: nothing to list anyway
        finally:
            s.close()
        # A link to a good file (the hidden one, so that what is opened through
        # it stays inside this folder).
        os.symlink(".hidden.wav", self.path("good-link.wav"))
        self.note("good-link.wav", "link to a good WAV", "play")
        self.write("no-permission.wav", self.good_bytes("wav"), "mode 000", "either")
        os.chmod(self.path("no-permission.wav"), 0)
        # Root reads it anyway; anyone else gets the fixed message.
        self.records[-1]["note"] = "plays when run as root, fails otherwise"

    def make(self):
        if os.path.exists(self.out):
            for root, dirs, _ in os.walk(self.out):
                for d in dirs:
                    os.chmod(os.path.join(root, d), 0o755)
            shutil.rmtree(self.out)
        os.makedirs(self.dir)
        os.makedirs(self.decoy_dir)
        subprocess.run(["sh", MAKE_MEDIA, self.good], check=True)
        shutil.copy(os.path.join(self.good, "tone.wav"), self.decoy)
        self.broken()
        self.lengths()
        self.midi()
        self.pictures()
        self.video_cd()
        self.disguised()
        self.names()
        self.special()
        with open(os.path.join(self.out, "manifest.json"), "w") as f:
            json.dump({"decoy": self.decoy, "corpus": self.dir, "good": self.good, "files": self.records}, f,
                      indent=1)


# -- small writers ---------------------------------------------------------------

def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def wav_header(data_bytes, rate, channels):
    block = 2 * channels
    return (b"RIFF" + struct.pack("<I", min(0xFFFFFFFF, 36 + data_bytes)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * block, block, 16)
            + b"data" + struct.pack("<I", min(0xFFFFFFFF, data_bytes)))


def png_chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main(argv):
    args = argv[1:]
    small = "--small" in args
    args = [a for a in args if a != "--small"]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    Corpus(args[0], small).make()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

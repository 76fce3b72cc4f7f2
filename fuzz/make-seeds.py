#!/usr/bin/python3
"""Writes a small seed corpus for one fuzz target into OUTDIR.

Usage: make-seeds.py TARGET OUTDIR
TARGET: smf, smf_synth, filemask, dirrows, filenames, fileext
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from writers import smf, tempo, track, vlq  # noqa: E402



def midi_seeds():
    notes = [vlq(0) + b"\x90\x45\x64", vlq(240) + b"\x45\x00", vlq(0) + b"\x45\x64", vlq(240) + b"\x80\x45\x40"]
    seeds = {
        "format0": smf(0, [track([vlq(0) + tempo(500000)] + notes)]),
        "format1": smf(1, [track([vlq(0) + tempo(400000), vlq(960) + tempo(250000)]), track(notes), track(notes)]),
        "format2": smf(2, [track(notes), track([vlq(100) + b"\xc0\x10"] + notes)]),
        "sysex": smf(0, [track([vlq(0) + b"\xf0" + vlq(5) + b"\x7e\x7f\x09\x01\xf7",
                                vlq(0) + b"\xf7" + vlq(2) + b"\x01\x02"] + notes)]),
        "meta": smf(0, [track([vlq(0) + b"\xff\x03\x04name", vlq(0) + b"\xff\x58\x04\x04\x02\x18\x08",
                               vlq(0) + b"\xff\x7f\x03abc"] + notes)]),
        "running-across-meta": smf(0, [track([vlq(0) + b"\x90\x40\x40", vlq(10) + b"\xff\x01\x00",
                                               vlq(10) + b"\x40\x00"])]),
        "pitch-and-pressure": smf(0, [track([vlq(0) + b"\xe0\x00\x40", vlq(1) + b"\xd0\x20",
                                              vlq(1) + b"\xa0\x40\x10", vlq(1) + b"\xb0\x07\x64"])]),
        "unknown-chunk": smf(1, [b"XFIH" + struct.pack(">I", 3) + b"abc", track(notes)]),
        "long-header": smf(0, [track(notes)], header_extra=b"\x00\x00\x00\x00"),
        "long-delta": smf(0, [track([vlq(0x0FFFFFFF) + b"\x90\x40\x40", vlq(0x0FFFFFFF) + b"\x80\x40\x00"])]),
        "slow-tempo": smf(0, [track([vlq(0) + tempo(0xFFFFFF)] + notes)], division=1),
        "zero-tempo": smf(0, [track([vlq(0) + tempo(0)] + notes)]),
        "held-note": smf(0, [track([vlq(0) + b"\x90\x40\x7f", vlq(480) + b"\xff\x01\x00"])]),
        "many-tracks": smf(1, [track(notes)] * 40),
        "smpte": smf(0, [track(notes)], division=0xE728),
        "truncated": smf(0, [track(notes)])[:-5],
        "ntrks-too-many": smf(1, [track(notes)], ntrks=0xFFFF),
        "no-eot": b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", 4) + b"\x00\x90\x40\x40",
    }
    return seeds


def write(outdir, seeds):
    os.makedirs(outdir, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


NAMES = [b"song.mid", b"Clip.AVI", b"movie.MPEG", b"vcd.dat", b"a.mp3.txt", b"noext", b".hidden.wav",
         b"\xe9\x9f\xb3\xe6\xa5\xbd.mp3", b"caf\xe9.wav", b"\xf0\x9f\x98\x80.mpg", b"\xed\xb2\x80.dat",
         b"-rf.wav", b"a b;c.mp3", b"x\xc0\xaf.avi", b"\xc3\x84pfel.MP3", b"\xc3\xa4pfel.mp3", b"ZZ.wav",
         b"\x80\x81.mid", b"A.wav", b"a.wav"]


def filemask_seeds():
    seeds = {}
    seeds["player"] = b"*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat\n" + b"\n".join(NAMES)
    seeds["all"] = b"*\n" + b"\n".join(NAMES[:8])
    seeds["question"] = b"?.w?v; ??? ;;\n" + b"\n".join([b"a.wav", b"\xc3\x84.wav", b"\xf0\x9f\x98\x80.wev", b"\xe9.wav"])
    seeds["stars"] = b"*a*b*c*;**;*\xe9\x9f\xb3*\n" + b"aXbYc\nabc\nacb\n\xe9\x9f\xb3\xe6\xa5\xbd\n" + b"a" * 200 + b"b"
    seeds["case"] = b"*.MP3;*.\xc3\x84\n" + b"x.mp3\nX.Mp3\ny.\xc3\xa4\ny.\xc3\x84\nk.\xe2\x84\xaa"
    seeds["blanks"] = b" \t*.wav \xc2\xa0; ;*.wav\n a.wav\na.wav "
    return seeds


def dirrows_seeds():
    return {
        "root": b"/\nhome\nusr\n.git\nbin",
        "deep": b"/home/user/Music\nRock\njazz\n\xc3\x84ltere\n.cache\nz\xe9\n\xf0\x9f\x98\x80",
        "messy": b"//a/./b/../c//\nsub\n\n..\n.",
        "nonascii": b"/\xe9\x9f\xb3\xe6\xa5\xbd/caf\xe9\nA\na\nB\nb",
        "relative": b"relative/path\nx",
    }


def filenames_seeds():
    seeds = {f"name{i}": n for i, n in enumerate(NAMES)}
    seeds["overlong"] = b"\xc0\x80\xe0\x80\x80\xf0\x80\x80\x80"
    seeds["max"] = b"\xf4\x8f\xbf\xbf\xf4\x90\x80\x80"
    seeds["surrogate"] = b"\xed\xa0\x80\xed\xbf\xbf"
    seeds["truncated"] = b"abc\xe9\x9f"
    seeds["joined"] = b"home/user\x00song \xe9.mp3"
    seeds["root-joined"] = b"\x00name"
    return seeds


def fileext_seeds():
    paths = [b"/home/u/clip.AVI", b"C:\\dir.x\\file", b"a:b.mpg", b"dir.d/noext", b"name.", b".mpeg", b"x.tar.gz",
             b"\xe9\x9f\xb3.Dat", b"caf\xe9.mid", b"a.mp3:", b"a\\b.wav", b"strange.\xc3\x84vi"]
    return {f"path{i}": p for i, p in enumerate(paths)}


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    target, outdir = argv[1], argv[2]
    table = {"smf": midi_seeds, "smf_synth": midi_seeds, "filemask": filemask_seeds, "dirrows": dirrows_seeds,
             "filenames": filenames_seeds, "fileext": fileext_seeds}
    if target not in table:
        sys.stderr.write(__doc__)
        return 2
    write(outdir, table[target]())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

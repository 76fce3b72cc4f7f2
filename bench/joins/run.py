"""Silence and lost or inserted time at the joins between the entries of a
folder run, recorded from a private PulseAudio null sink: the real program
through its window (a folder run under a private X server) beside mpv's
command line with its defaults (gapless) over the same files.

Folders played:
  wav     twelve 0.5 s WAVs cut from one continuous signal (440 Hz over 275 Hz)
  mp3     the same pieces as MP3 (LAME, 192 kb/s, delay/padding tag)
  mixed   the pieces alternating WAV and MP3
  midi    a WAV, then four organ songs (1.5 s of notes, then release and
          reverb); mpv's command line plays no MIDI
  formats 44.1 kHz stereo, 48 kHz stereo, 44.1 kHz mono, 44.1 kHz stereo,
          8 kHz mono, then a 10 kHz tone at 44.1 kHz (kept only if the later
          file keeps its own quality)
  video   1 s WAV and AVI entries cut from one continuous tone (the AVIs
          carry it as PCM beside a 25 fps picture): audio→video,
          video→audio and video→video joins; mpv's command line shows the
          pictures in a private X server (--vo=x11)
  bad     a WAV, then an entry no decoder accepts (the program only: when
          its message appears against the end of the WAV's sound)

Per join type: silence per join (1 ms windows under 1/64 of the tone's
peak; for songs, dead silence under -60 dB), median and largest; for the
continuous signal the largest time inserted (+) or lost (-) at a join against
the uncut signal (from the signal's phase, exact to the sample within
±9 ms), how much of the signal the whole run was heard short (which also
counts what the sound server drops at a stream's start), and how much
shorter each piece heard alone was. For the program also when
its closing message ("終了", or the bad entry's) appeared against the end of
the last sound (dead silence for songs): it must never come before.

Usage: scripts/with-driver.sh bench/joins/run.py BUILD_DIR [FOLDER...]
"""

import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
from harness import joins  # noqa: E402
from harness.joins import Entry  # noqa: E402
from driver.xsession import XServer  # noqa: E402


def build_folders(root):
    """name -> (folder, entries, mpv plays it, continuous tone)"""
    out = {}
    f = joins.case_folder(root, "wav")
    out["wav"] = (f, joins.make_continuous(f, [f"{i:02d}.wav" for i in range(12)]), True, True)
    f = joins.case_folder(root, "mp3")
    out["mp3"] = (f, joins.make_continuous(f, [f"{i:02d}.mp3" for i in range(12)]), True, True)
    f = joins.case_folder(root, "mixed")
    out["mixed"] = (f, joins.make_continuous(f, [f"{i:02d}.{'wav' if i % 2 == 0 else 'mp3'}" for i in range(8)]),
                    True, True)
    f = joins.case_folder(root, "midi")
    entries = [Entry("0.wav", "tone", fmt="WAV")] + [Entry(f"{i}.mid", "song", seconds=1.5, fmt="MIDI")
                                                     for i in range(1, 5)]
    out["midi"] = (f, joins.make_folder(f, entries), False, False)
    f = joins.case_folder(root, "formats")
    out["formats"] = (f, joins.make_formats(f), True, False)
    f = joins.case_folder(root, "video")
    video = lambda name: Entry(name, "video", 1.0, fmt="video")  # noqa: E731
    audio = lambda name: Entry(name, "tone", 1.0, fmt="audio")  # noqa: E731
    entries = [audio("1.wav"), video("2.avi"), audio("3.wav"), video("4.avi"), video("5.avi"), audio("6.wav")]
    out["video"] = (f, joins.make_video_pieces(f, entries), True, True)
    f = joins.case_folder(root, "bad")
    out["bad"] = (f, joins.make_folder(f, [Entry("1.wav", "tone", fmt="WAV"), Entry("2.avi", "bad")]), False, False)
    return out


def measure(x, entries, continuous):
    """{join label: [(silence ms, moved ms or None)]}, and notes."""
    dead = any(e.kind == "song" for e in entries)
    notes = []
    found = joins.join_silence_and_dropouts(x, entries, dead=dead)
    if found is None:
        return {}, ["nothing was heard"]
    silence, dropouts = found
    moved = [None] * len(silence)
    if continuous:
        al = joins.align_continuous(x, len(entries), lengths=[e.seconds for e in entries])
        if al is not None:
            silence = [j[0] for j in al.joins]
            moved = [j[1] for j in al.joins]
            dropouts = [(place, silence) for place, _, silence in al.dropouts]
            short = al.short_pieces
            notes.append(f"whole run heard {al.missing:.1f} ms short (the joins, "
                         "and the stream's start); pieces heard alone were short by "
                         + (f"{min(short):.1f}-{max(short):.1f} ms" if short else "- (none alone)"))
    if dropouts:
        notes.append(f"{len(dropouts)} silences inside entries, {sum(d for _, d in dropouts):.0f} ms in all")
    out = {}
    for a, b, sil, mv in zip(entries, entries[1:], silence, moved):
        out.setdefault(f"{a.fmt}→{b.fmt}", []).append((sil, mv))
    if any(e.freq == 10000 for e in entries):
        # The 10 kHz tone of the last file against the level of the others.
        _, amps = joins.tone_amplitudes(x, [10000])
        notes.append(f"10 kHz tone after the 8 kHz file: {amps.max() / joins.tone_peak(x):.0%} of the others' level")
    return out, notes


def row(samples):
    if not samples:
        return "—"
    sil = [s for s, _ in samples]
    text = f"{statistics.median(sil):5.1f} ({max(sil):3.0f})"
    shifts = [sh for _, sh in samples if sh is not None]
    if shifts:
        worst = max(shifts, key=abs)
        text += f" {worst:+6.1f}"
    else:
        text += " " * 7
    return text


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    binary = os.path.abspath(os.path.join(sys.argv[1], "app", "sorvanta"))
    wanted = sys.argv[2:]
    root = tempfile.mkdtemp(prefix="sorvanta-bench-joins-")
    table = []  # (folder, join, ours, theirs)
    notes = []
    try:
        folders = build_folders(root)
        with joins.PulseServer() as server:
            for name, (folder, entries, mpv_plays, continuous) in folders.items():
                if wanted and name not in wanted:
                    continue
                run = joins.SorvantaRun(binary, folder, server, timeout=120)
                heard = [e for e in entries if e.kind != "bad"]
                ours, n1 = measure(run.x, heard, continuous) if len(heard) > 1 else ({}, [])
                dead = any(e.kind == "song" for e in entries)
                last = joins.last_sound_time(run.x, run.rec, joins.DEAD_SILENCE if dead else None)
                if run.boxes and last is not None:
                    n1.append(f"closing message shown {1000 * (run.boxes[0] - last):+.0f} ms after the last sound")
                notes += [f"{name}, sorvanta: {n}" for n in n1]
                theirs = {}
                if mpv_plays and shutil.which("mpv"):
                    files = [os.path.join(folder, e.name) for e in entries]
                    if any(e.kind == "video" for e in entries):
                        with XServer() as x:
                            rec = joins.run_mpv(files, server, display=x.display)
                    else:
                        rec = joins.run_mpv(files, server)
                    theirs, n2 = measure(rec.samples(), entries, continuous)
                    notes += [f"{name}, mpv CLI: {n}" for n in n2]
                for label in list(ours) + [k for k in theirs if k not in ours]:
                    table.append((name, label, row(ours.get(label, [])), row(theirs.get(label, []))))
                print(f"measured {name}", file=sys.stderr)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("Silence per join in ms: median (largest); for the continuous tone, the largest time")
    print("inserted (+) or lost (-) at one join, ms. Songs: dead silence under -60 dB.")
    print(f"{'folder':8s} {'join':24s} {'sorvanta':22s} {'mpv CLI (defaults)':22s}")
    for name, label, ours, theirs in table:
        print(f"{name:8s} {label:24s} {ours:22s} {theirs:22s}")
    for n in notes:
        print("  " + n)
    return 0


if __name__ == "__main__":
    sys.exit(main())

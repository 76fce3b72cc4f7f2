"""End to end: the joins between the entries of a folder run, as a listener
hears them. The real program plays folders of generated files through its
window in a private X server, with libmpv and FluidSynth, into a private
PulseAudio null sink whose output is recorded and dated sample by sample;
the X events of its windows are dated on the same clock.

Ten runs, one table of joins:
  continuous  3 WAV + 3 MP3 pieces of one continuous signal (440 Hz over a
              quieter 275 Hz, which repeat together only every 18 ms, so
              that samples lost or repeated are read exactly): silence and
              time lost or inserted at WAV→WAV, WAV→MP3 and MP3→MP3 joins
  short       pieces of the signal shorter than what the output holds:
              10 x 0.1 s WAV, 10 x 0.25 s WAV, 5 x 20 ms WAV, one frame and
              a header-only WAV each between 0.5 s pieces, 10 x 0.1 s MP3:
              silence and time lost or inserted at each kind of join
  formats     44.1 kHz, 48 kHz, mono, stereo, 8 kHz, then a 10 kHz tone at
              44.1 kHz that must keep its pitch
  midi        a WAV, two organ songs and two 0.2 s ones: dead silence
              (-60 dB) at the joins
  video       WAV, AVI, WAV, an unplayable entry, WAV: the picture appears
              once the first WAV has been heard, the message for the bad
              entry once the WAV before it has, and nothing after it plays
  shortvideo  a 0.2 s AVI between two WAVs
  videojoins  1 s WAV and AVI entries cut from the continuous signal (the
              AVIs carry it as PCM beside a 25 fps picture of one colour
              each, the last one larger): silence and time lost or inserted
              at audio→video, video→audio and video→video joins, and the
              signal's samples lost or repeated there (at most 1 ms), when each
              video's first picture appears against its first sound and the
              window's size then, and when the window is hidden against the
              first sound of the audio after a video
  stop, next, directory change
              within the last 200 ms of an entry: nothing of the file that
              was to follow is heard unless the run still goes there

Usage: joins_test.py SORVANTA_BINARY
With SORVANTA_KEEP_RECORDINGS=DIR in the environment the recordings are
kept there as WAVs, one per run.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
from harness import joins  # noqa: E402
from harness.joins import Entry  # noqa: E402

BINARY = None
# The recording's clock and the X events' agree within this (s).
CLOCK_TOLERANCE = 0.03
# How long before an entry's end the stop, next and directory clicks land (s).
BEFORE_END = 0.12
SECOND = 1.0  # length of the tones in the stop/next/directory runs

# The short run: pieces of one tone, (count, seconds, extension, kind).
SHORT = [(10, 0.1, "wav", "0.1 s WAV"), (10, 0.25, "wav", "0.25 s WAV"), (5, 0.02, "wav", "20 ms WAV"),
         (1, 0.5, "wav", "WAV"), (1, 1 / 44100, "wav", "one frame"), (1, 0.5, "wav", "WAV"),
         (1, 0.0, "wav", "header only"), (1, 0.5, "wav", "WAV"), (10, 0.1, "mp3", "0.1 s MP3")]
TINY = ("one frame", "header only")


# The videojoins run: (name, colour of the picture, its size); None: a WAV.
VIDEO_JOINS = [("1.wav", None, None), ("2.avi", (200, 40, 40), (320, 240)), ("3.wav", None, None),
               ("4.avi", (40, 180, 60), (320, 240)), ("5.avi", (40, 70, 210), (352, 288)),
               ("6.wav", None, None)]
# One frame of the pictures (25 fps), in ms: the first picture comes with the
# first sound within it.
FRAME_MS = 40
# Silence (and time lost or inserted) at a join into or out of a picture, in
# ms. libmpv starts a picture's sound once the output has run dry, and ends a
# picture once its last frame has been shown; with the output stopped rather
# than fed silence in between, that is measured at 0-5 ms silence and up to
# 7 ms lost or inserted. The aim is 5; the bound leaves room for a busy
# machine, and catches a join that waits behind the sound server's buffer
# again (60-100 ms).
VIDEO_JOIN_MS = 20
# Samples of the signal lost or repeated at any join, silence or none, in ms
# (read exactly from the signal's phase: phase.py).
SKIP_MS = 1


def short_pieces():
    out = []
    for count, seconds, ext, kind in SHORT:
        out += [(f"{len(out) + i:02d}.{ext}", seconds, kind) for i in range(count)]
    return out


def short_join_kind(a, b):
    """The kind of entry a join of the short run is charged to: the tiny
    entry on either side, else the later entry (the earlier one when the
    later is a plain 0.5 s piece)."""
    if a.fmt in TINY:
        return a.fmt
    return b.fmt if b.fmt != "WAV" else a.fmt


# Rows of the directory list, in main-window client coordinates.
DIR_LIST = (8, 32, 16)  # left, top, row height
DIR_ROWS = 6  # rows visible without scrolling


def dir_row_point(index):
    left, top, height = DIR_LIST
    return left + 40, top + 1 + index * height + height // 2


def click_before_end(player, rec, click):
    """Waits for the first entry's sound and runs `click` BEFORE_END s
    before that entry's end; returns how long before the end (s) the click
    was done."""
    onset = joins.wait_sound(player, rec)
    joins.wait_until(player, onset + SECOND - BEFORE_END)
    click()
    return onset + SECOND - time.monotonic()


class Runs:
    """The program runs, each once; figures are read from their results."""

    def __init__(self, root, server):
        self.root, self.server = root, server
        self.results = {}
        self.entries = {}
        self.halted_boxes = None  # message boxes up a second after the bad entry's
        self.dropouts = {}  # run: silences inside entries
        self.leads = {}  # run: how long before the first entry's end the user acted (s)
        self.pictures = None  # what the video window showed in the videojoins run

    def run(self, name, act=None):
        folder = os.path.join(self.root, name)
        self.results[name] = joins.SorvantaRun(BINARY, folder, self.server, act=act, timeout=30)
        keep = os.environ.get("SORVANTA_KEEP_RECORDINGS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            joins.write_wav(os.path.join(keep, f"{name}.wav"), self.results[name].x)
        return self.results[name]

    def build(self):
        r = self.root
        self.entries["continuous"] = joins.make_continuous(
            os.path.join(r, "continuous"), ["0.wav", "1.wav", "2.wav", "3.mp3", "4.mp3", "5.mp3"])
        self.entries["formats"] = joins.make_formats(os.path.join(r, "formats"))
        self.entries["short"] = joins.make_pieces(os.path.join(r, "short"), short_pieces())
        self.entries["midi"] = joins.make_folder(os.path.join(r, "midi"), [
            Entry("0.wav", "tone", fmt="WAV"), Entry("1.mid", "song", 1.0, fmt="MIDI"),
            Entry("2.mid", "song", 1.0, fmt="MIDI"), Entry("3.mid", "song", 0.2, fmt="0.2 s MIDI"),
            Entry("4.mid", "song", 0.2, fmt="0.2 s MIDI")])
        self.entries["shortvideo"] = joins.make_folder(os.path.join(r, "shortvideo"), [
            Entry("1.wav", "tone", fmt="WAV"), Entry("2.avi", "video", 0.2, freq=660, fmt="0.2 s AVI"),
            Entry("3.wav", "tone", freq=880, fmt="WAV")])
        self.entries["video"] = joins.make_folder(os.path.join(r, "video"), [
            Entry("1.wav", "tone", fmt="audio"), Entry("2.avi", "video", freq=660, fmt="video"),
            Entry("3.wav", "tone", fmt="audio"), Entry("4.avi", "bad"), Entry("5.wav", "tone", freq=880)])
        self.entries["videojoins"] = joins.make_video_pieces(os.path.join(r, "videojoins"), [
            Entry(name, "tone", SECOND, fmt="audio") if colour is None else
            Entry(name, "video", SECOND, fmt="video", colour=colour, size=size)
            for name, colour, size in VIDEO_JOINS])
        tones = lambda *fs: [Entry(f"{i}.wav", "tone", SECOND, f) for i, f in enumerate(fs)]  # noqa: E731
        joins.make_folder(os.path.join(r, "stop"), tones(440, 660))
        joins.make_folder(os.path.join(r, "next"), tones(440, 660, 880))
        joins.make_folder(os.path.join(r, "dirchange"), tones(440, 660))
        joins.make_folder(os.path.join(r, "dirchange", "sub"), tones(880, 1320))

    def play_all(self):
        self.run("continuous")
        self.run("short")
        self.run("formats")
        self.run("midi")
        self.run("shortvideo")

        def watch_pictures(p, rec):
            self.pictures = joins.PictureWatch(p)
            self.pictures.run_until(p.message_boxes, 30)  # "終了"
            joins.wait_until(p, time.monotonic() + 0.3)
            p.dismiss_message_box()
        self.run("videojoins", watch_pictures)

        def bad_entry(p, rec):
            joins.wait_box(p)  # the bad entry's message
            p.dismiss_message_box()
            # Halted: nothing more plays and no "終了" follows.
            joins.wait_until(p, time.monotonic() + 1.0)
            self.halted_boxes = len(p.message_boxes())
            video = p.video_window()
            if video is not None and video.mapped:
                p.move(video, 700, 500)  # it lies over the main window's buttons
            p.click("Button4")  # stop
            joins.wait_until(p, time.monotonic() + 0.3)
        self.run("video", bad_entry)

        def stop(p, rec):
            self.leads["stop"] = click_before_end(p, rec, lambda: p.click("Button4"))
            joins.wait_until(p, time.monotonic() + SECOND + 0.5)
        self.run("stop", stop)

        def skip(p, rec):
            self.leads["next"] = click_before_end(p, rec, lambda: p.click("BitBtn3"))
            joins.wait_box(p)
            joins.wait_until(p, time.monotonic() + 0.3)
            p.dismiss_message_box()
        self.run("next", skip)

        folder = os.path.join(self.root, "dirchange")
        depth = len([part for part in os.path.realpath(folder).split("/") if part])
        if depth + 1 >= DIR_ROWS:
            raise RuntimeError(f"the fixture folder lies too deep for the directory list: {folder}")

        def change_directory(p, rec):
            x, y = dir_row_point(depth + 1)
            self.leads["dirchange"] = click_before_end(
                p, rec, lambda: (p.click_at(p.main, x, y), p.click_at(p.main, x, y)))
            joins.wait_box(p)
            joins.wait_until(p, time.monotonic() + 0.3)
            p.dismiss_message_box()
        self.run("dirchange", change_directory)


RUNS = None


def setUpModule():
    global RUNS
    root = tempfile.mkdtemp(prefix="sorvanta-e2e-joins-")
    server = None
    try:
        runs = Runs(root, None)
        runs.build()
        server = joins.PulseServer()
        runs.server = server
        runs.play_all()
        RUNS = runs
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(root, ignore_errors=True)


# ------------------------------------------------------------ figures

def silences(name, dead=False):
    """{join label: [silence ms]} of a run, and its dropouts inside entries."""
    result, entries = RUNS.results[name], RUNS.entries[name]
    heard = entries
    if any(e.kind == "bad" for e in entries):
        heard = entries[:[e.kind for e in entries].index("bad")]
    found = joins.join_silence_and_dropouts(result.x, heard, dead=dead)
    values, dropouts = found if found else ([float("inf")] * (len(heard) - 1), [])
    out = {}
    for a, b, v in zip(heard, heard[1:], values):
        out.setdefault(f"{a.fmt}→{b.fmt}", []).append(v)
    RUNS.dropouts[name] = dropouts
    return out


def alignment(name, label=lambda a, b: f"{a.fmt}→{b.fmt}"):
    """{join label: [(silence ms, moved ms)]} and the whole alignment."""
    result, entries = RUNS.results[name], RUNS.entries[name]
    al = joins.align_continuous(result.x, len(entries), lengths=[e.seconds for e in entries])
    out = {}
    if al is None:
        return out, None
    for a, b, v in zip(entries, entries[1:], al.joins):
        out.setdefault(label(a, b), []).append(v)
    RUNS.dropouts[name] = [(place, silence) for place, _, silence in al.dropouts]
    return out, al


def worst(values):
    return max(values, key=abs)


def heard_spans(name, freqs):
    x = RUNS.results[name].x
    return {f: joins.spans(t) for f, t in joins.heard(x, freqs).items()}


def span_seconds(spans):
    return sum(b - a for a, b in spans)


def end_box_lead(name, dead=False):
    """How long (s) the last sound went on after the closing message box
    appeared: positive means "終了" came while the last entry still sounded."""
    result = RUNS.results[name]
    thr = joins.DEAD_SILENCE if dead else None
    end = joins.last_sound_time(result.x, result.rec, thr)
    if not result.boxes or end is None:
        return float("inf")
    return end - result.boxes[0]


def video_join_rows(add, rows):
    """The videojoins run: the sound at each kind of join, and the window at
    each: a video's first picture against its first sound and the window's
    size then; the window hidden for the audio after a video."""
    result = RUNS.results["videojoins"]
    joined, al = alignment("videojoins")
    if al is None:
        rows.append(("videojoins: tone heard", "nothing", "", False))
        return
    for label in ("audio→video", "video→audio", "video→video"):
        add(f"{label} silence", max(v[0] for v in joined[label]), VIDEO_JOIN_MS)
        add(f"{label} lost/inserted (largest)", abs(worst([v[1] for v in joined[label]])), VIDEO_JOIN_MS)
        # Whatever the silence, no sound of either entry is lost or repeated.
        add(f"{label} samples lost or repeated (largest)", abs(worst([v[2] for v in joined[label]])), SKIP_MS)
    hides = [t for t, what, _, _ in result.video_log if what == "unmap"]
    for k, ((name, colour, size), (_, before, _)) in enumerate(zip(VIDEO_JOINS[1:], VIDEO_JOINS)):
        heard_at = result.rec.time_of(al.starts[k])
        join = f"{'video' if before else 'audio'}→{'video' if colour else 'audio'} ({name})"
        if colour is None:
            # Hidden neither before the video's sound has ended (within the
            # clocks' agreement) nor later than a frame after.
            hidden = min((t for t in hides if t >= heard_at - 0.5), default=None)
            ms = None if hidden is None else 1000 * (hidden - heard_at)
            rows.append((f"{join}: window hidden after the audio's first sound",
                         "none" if ms is None else f"{ms:+.0f} ms",
                         f"{-1000 * CLOCK_TOLERANCE:+.0f} to {FRAME_MS:+d} ms",
                         ms is not None and -1000 * CLOCK_TOLERANCE <= ms <= FRAME_MS))
            continue
        shown = RUNS.pictures.first_showing(colour, heard_at - 0.5)
        ms = None if shown is None else 1000 * (shown[0] - heard_at)
        rows.append((f"{join}: first picture after its first sound", "none" if ms is None else f"{ms:+.0f} ms",
                     f"±{FRAME_MS} ms", ms is not None and abs(ms) <= FRAME_MS))
        rows.append((f"{join}: window size at the first picture",
                     "none" if shown is None else "{}x{}".format(*shown[1]), "{}x{}".format(*size),
                     shown is not None and shown[1] == size))


# Each row: join, figure as text, within its limit.
def table():
    rows = []

    def add(join, value, limit, unit="ms", fmt="{:.1f}"):
        ok = value is not None and value <= limit
        rows.append((join, (fmt.format(value) if value is not None else "none") + f" {unit}", f"≤ {limit} {unit}", ok))

    c, al = alignment("continuous")
    if al is None:
        rows.append(("continuous tone heard", "nothing", "", False))
        return rows
    for label in ("WAV→WAV", "WAV→MP3", "MP3→MP3"):
        add(f"{label} silence", max(v[0] for v in c[label]), 1)
        add(f"{label} lost/inserted (largest)", abs(worst([v[1] for v in c[label]])), 1)
        add(f"{label} samples lost or repeated (largest)", abs(worst([v[2] for v in c[label]])), SKIP_MS)
    add("pieces heard alone: heard short (largest)", max(al.short_pieces, default=0), 1)
    add("whole run heard short (stream start included; no limit)", al.missing, float("inf"))

    s, al = alignment("short", short_join_kind)
    if al is None:
        rows.append(("short pieces heard", "nothing", "", False))
    for kind in dict.fromkeys(k for _, _, _, k in SHORT if k != "WAV"):
        found = s.get(kind, [])
        add(f"short, joins of {kind}: silence", max((v[0] for v in found), default=None), 1)
        add(f"short, joins of {kind}: lost/inserted (largest)",
            abs(worst([v[1] for v in found])) if found else None, 1)
    if al is not None:
        add("short: whole run heard short (stream start included; no limit)", al.missing, float("inf"))

    f = silences("formats")
    add("WAV 44.1→48 kHz silence", max(f["44.1k st→48k st"]), 1)
    add("WAV 48 kHz stereo→44.1 kHz mono silence", max(f["48k st→44.1k mono"]), 1)
    add("mono→stereo silence", max(f["44.1k mono→44.1k st"]), 1)
    add("8 kHz→44.1 kHz silence", max(f["8k mono→44.1k st 10kHz"]), 1)
    x = RUNS.results["formats"].x
    _, amps = joins.tone_amplitudes(x, [10000])
    ten = amps.max() / max(joins.tone_peak(x), 1e-9) if len(amps) else 0.0
    rows.append(("10 kHz after 8 kHz keeps its level", f"{ten:.0%}", "≥ 50%", ten >= 0.5))

    m = silences("midi", dead=True)
    add("WAV→MIDI dead silence", max(m["WAV→MIDI"]), 20)
    add("MIDI→MIDI dead silence", max(m["MIDI→MIDI"]), 20)
    add("MIDI→0.2 s MIDI→0.2 s MIDI dead silence", max(m["MIDI→0.2 s MIDI"] + m["0.2 s MIDI→0.2 s MIDI"]), 20)

    sv = silences("shortvideo")
    add("WAV→0.2 s AVI silence", max(sv["WAV→0.2 s AVI"]), VIDEO_JOIN_MS)
    add("0.2 s AVI→WAV silence", max(sv["0.2 s AVI→WAV"]), VIDEO_JOIN_MS)

    video_join_rows(add, rows)

    v = RUNS.results["video"]
    vs = silences("video")
    add("audio→video silence (660 Hz picture entry)", max(vs["audio→video"]), VIDEO_JOIN_MS)
    # That clip's picture (13 frames) runs 20 ms past its 0.5 s of sound:
    # the silence there is the clip's own.
    add("video→audio silence (660 Hz picture entry, picture 20 ms longer)", max(vs["video→audio"]),
        VIDEO_JOIN_MS + 20)
    end = joins.tone_end_time(v.x, v.rec, 440, 660)
    early = None if not v.video_maps or end is None else 1000 * (end - v.video_maps[0])
    add("audio→video: picture before the audio's end", early, 1000 * CLOCK_TOLERANCE, fmt="{:+.0f}")
    box_early = end_box_lead("video")
    add("bad entry: message before the audio's end", 1000 * box_early, 1000 * CLOCK_TOLERANCE, fmt="{:+.0f}")
    rows.append(("bad entry: run halts (message boxes after it)", str(RUNS.halted_boxes), "0",
                 RUNS.halted_boxes == 0))
    after_bad = span_seconds(heard_spans("video", [440, 660, 880])[880])
    add("bad entry: the entry after it heard", 1000 * after_bad, 0, fmt="{:.0f}")

    for name, dead in (("continuous", False), ("short", False), ("formats", False), ("midi", True),
                       ("shortvideo", False), ("videojoins", False), ("next", False), ("dirchange", False)):
        add(f"{name}: last entry still sounding at \"終了\"", 1000 * end_box_lead(name, dead),
            1000 * CLOCK_TOLERANCE, fmt="{:+.0f}")

    for name, found in RUNS.dropouts.items():
        rows.append((f"{name}: silences inside entries (no limit)",
                     f"{len(found)} × {sum(length for _, length in found):.0f} ms", "", True))

    # The harness's own timing: each action within the entry's last 200 ms.
    for name, lead in RUNS.leads.items():
        rows.append((f"{name}: acted before the entry's end", f"{1000 * lead:.0f} ms", "0-200 ms",
                     0 < lead <= 0.2))

    stop = heard_spans("stop", [440, 660])
    add("stop near the end: next entry heard", 1000 * span_seconds(stop[660]), 0, fmt="{:.0f}")
    rows.append(("stop near the end: message boxes", str(len(RUNS.results["stop"].boxes)), "0",
                 len(RUNS.results["stop"].boxes) == 0))

    nxt = heard_spans("next", [440, 660, 880])
    for freq, what in ((660, "the next entry"), (880, "the one after")):
        sp = nxt[freq]
        rows.append((f"next near the end: {what} heard once, whole",
                     f"{len(sp)} × {1000 * span_seconds(sp):.0f} ms", f"1 × ≥ {1000 * SECOND - 30:.0f} ms",
                     len(sp) == 1 and span_seconds(sp) >= SECOND - 0.03))

    dc = heard_spans("dirchange", [440, 660, 880, 1320])
    add("directory change near the end: old next entry heard", 1000 * span_seconds(dc[660]), 0, fmt="{:.0f}")
    rows.append(("directory change: new list's next entry heard whole",
                 f"{len(dc[1320])} × {1000 * span_seconds(dc[1320]):.0f} ms", f"1 × ≥ {1000 * SECOND - 30:.0f} ms",
                 len(dc[1320]) == 1 and span_seconds(dc[1320]) >= SECOND - 0.03))
    return rows


class Joins(unittest.TestCase):
    def test_every_join_of_the_table(self):
        for name, result in RUNS.results.items():
            self.assertEqual(result.exit_code, 0, f"{name}: the program did not close normally")
        rows = table()
        width = max(len(r[0]) for r in rows)
        lines = [f"{'join':{width}s}  {'measured':>16s}  {'limit':>12s}"]
        lines += [f"{j:{width}s}  {v:>16s}  {lim:>12s}  {'' if ok else 'FAIL'}" for j, v, lim, ok in rows]
        print("\n" + "\n".join(lines), file=sys.stderr)
        for join, value, limit, ok in rows:
            with self.subTest(join=join):
                self.assertTrue(ok, f"{join}: {value}, limit {limit}")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

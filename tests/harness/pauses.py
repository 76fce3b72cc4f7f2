"""Pauses and resumes at seeded moments of a folder run, heard through the
private PulseAudio sink and judged on the phase of the continuous signal
(phase.py): for every pause, how many samples of the signal the resume lost
(+) or repeated (-) against the sample where the sound stopped; for every
join, what was lost or inserted there without a silence.

The run: pieces of one continuous signal, 1 s each, as WAV, MP3 and AVI
(the AVIs carry it as PCM beside a picture), so that every kind of join
lies between them: WAV→MP3, MP3→AVI, AVI→WAV, WAV→AVI, AVI→MP3 (and
MP3→WAV when the pieces come round again, for a longer storm).

The moments (plan): mid-entry, within 100 ms either side of a join, rapid
pairs (a resume and the next pause 30-80 ms apart) and double taps (a pause
and its resume 20-60 ms apart), drawn from a seeded generator.

Shared by the pause test (tests/desktop/pause_test.py, a fixed set) and the
pause benchmark (bench/pauses/run.py, a longer storm beside mpv's command
line paused over its IPC socket).
"""

import os
import time

import numpy as np

from harness import joins, phase
from harness.joins import Entry

RATE = joins.RATE
PIECES = [("1.wav", "tone"), ("2.mp3", "tone"), ("3.avi", "video"), ("4.wav", "tone"), ("5.avi", "video"),
          ("6.mp3", "tone")]
PIECE = 1.0  # s
COLOURS = [(200, 40, 40), (40, 70, 210)]


def pieces(rounds=1):
    """(name, kind) of the run's files in play order: PIECES `rounds` times."""
    return [(f"{k:02d}.{name.split('.')[1]}", kind)
            for k, (name, kind) in enumerate(PIECES * rounds)]


def make_folder(folder, rounds=1):
    """The run's files; returns the signal samples at which joins lie."""
    colours = iter(COLOURS * rounds)
    entries = [Entry(name, kind, PIECE, fmt=name.split(".")[1].upper(),
                     colour=next(colours) if kind == "video" else None) for name, kind in pieces(rounds)]
    joins.make_video_pieces(folder, entries)
    return [int(round(PIECE * RATE * k)) for k in range(1, len(entries))]


def join_names(rounds=1):
    names = [name.split(".")[1].upper() for name, _ in pieces(rounds)]
    return [f"{a}→{b}" for a, b in zip(names, names[1:])]


class Moment:
    """A pause at `at` s of the signal, held `hold` s; `kind` says why it
    was drawn; `toggle`: asked with PlayPause, else with Pause and Play."""

    def __init__(self, kind, at, hold, toggle=False):
        self.kind, self.at, self.hold, self.toggle = kind, at, hold, toggle

    def __repr__(self):
        return f"{self.kind}@{self.at:.3f}s/{1000 * self.hold:.0f}ms"


def plan(seed, count, rounds=1):
    """`count` pauses over the run (of `rounds` rounds of PIECES, at most a
    pause every 0.4 s or so), in signal order, drawn with `seed`."""
    rng = np.random.default_rng(seed)
    total = PIECE * len(PIECES) * rounds
    kinds = ["mid-entry", "near a join", "rapid pair", "double tap"]
    out = []
    t = 0.3
    i = 0
    while len(out) < count and t < total - 0.35:
        kind = kinds[i % len(kinds)]
        i += 1
        hold = float(rng.uniform(0.15, 0.35))
        if kind == "near a join":
            joins_ahead = [k * PIECE for k in range(1, int(round(total / PIECE))) if k * PIECE - 0.1 > t]
            if not joins_ahead:
                continue
            at = joins_ahead[0] + float(rng.uniform(-0.1, 0.1))
            out.append(Moment(kind, at, hold))
        elif kind == "rapid pair":
            at = t + float(rng.uniform(0.05, 0.3))
            gap = float(rng.uniform(0.03, 0.08))  # from the resume to the next pause
            out.append(Moment(kind, at, float(rng.uniform(0.03, 0.08))))
            out.append(Moment(kind, at + gap, hold))
        elif kind == "double tap":
            at = t + float(rng.uniform(0.05, 0.3))
            out.append(Moment(kind, at, float(rng.uniform(0.02, 0.06)), toggle=True))
        else:
            at = t + float(rng.uniform(0.1, 0.4))
            out.append(Moment(kind, at, hold))
        t = out[-1].at + 0.2
    return [m for m in out if m.at < total - 0.2][:count]


def drive(moments, onset, pause, resume, pump):
    """Pauses and resumes at the planned moments: the signal's time is the
    time since `onset` less the time spent paused. `pause(toggle)` and
    `resume(toggle)` ask the player; `pump(seconds)` waits while handling
    what the player needs. Returns the monotonic times of the calls."""
    held = 0.0
    calls = []
    for m in moments:
        due = onset + held + m.at
        while (left := due - time.monotonic()) > 0:
            pump(min(0.002, left))
        asked = time.monotonic()
        pause(m.toggle)
        while (left := asked + m.hold - time.monotonic()) > 0:
            pump(min(0.002, left))
        again = time.monotonic()
        resume(m.toggle)
        held += again - asked
        calls.append((asked, again))
    return calls


def song_skip(x, pause, resume, reference):
    """Samples of a synthesized song lost (+) or repeated (-) across the
    pause whose calls were recorded at frames `pause` and `resume`, judged
    against another, unpaused play of the same song starting at recording
    frame `reference`: the 50 ms heard before the pause's silence and the
    50 ms after it are each found in that play (normalized cross
    correlation), and told how far apart they lie there. (10 ms of a held
    chord matched it a fraction of a period away too: 64 and 80 samples.) The silence is the
    run of exact zeros (what the sink plays while the stream is stopped)
    between the calls. None when there is none."""
    mono = x[:, 0]
    w = 5 * phase.WINDOW
    quiet = np.all(x[pause:resume + RATE // 10] == 0, axis=1)
    runs = np.flatnonzero(np.diff(np.concatenate(([0], quiet.astype(np.int8), [0]))))
    long = [(pause + a, pause + b) for a, b in zip(runs[::2], runs[1::2]) if b - a > RATE // 20]
    if not long:
        return None
    end, again = long[0]

    def find(a):
        """How far the reference play lies from recording frames [a, a + w)."""
        seg = mono[a:a + w]
        lo, hi = reference, reference + 4 * RATE
        c = np.correlate(mono[lo:hi + w], seg, mode="valid")
        norm = np.sqrt(np.convolve(mono[lo:hi + w] ** 2, np.ones(w), mode="valid")) + 1e-12
        return lo + int(np.argmax(c / norm)) - a

    # The song's sample first left unheard, and first heard again.
    return (again + find(again)) - (end + find(end - w))


class Verdict:
    """What a recording of a run tells. pauses: for each pause called (at
    the recording frames `called`, [(pause, resume)]), (place s in the
    signal, silence ms, samples skipped: + lost, - repeated), or None when
    no silence of its own was heard; joins: {label: [(silence ms, samples
    skipped)]} for what moved at each join; others: every other move, as
    the pauses are."""

    def __init__(self, x, bounds, called=(), rounds=1):
        self.track = phase.follow(x, min_silence=RATE // 1000)
        self.pauses, self.joins, self.others = [], {}, []
        if self.track is None:
            self.pauses = [None] * len(called)
            return
        labels = join_names(rounds)
        moves = list(self.track.moves)
        # Each pause's silence: the one that starts nearest its call, among
        # those that begin before its resume was called. The recording dates
        # a call only to a few ms.
        for pause, resume in called:
            mine = [m for m in moves if m.silence > 0 and pause - RATE // 50 <= m.at <= resume]
            if not mine:
                self.pauses.append(None)
                continue
            m = min(mine, key=lambda m: abs(m.at - pause))
            moves.remove(m)
            self.pauses.append((m.place / RATE, 1000 * m.silence / RATE, m.skipped))
        for m in moves:
            near = [k for k, b in enumerate(bounds) if abs(m.place - b) <= joins.JOIN_REACH * RATE / 1000]
            if near:
                self.joins.setdefault(labels[near[0]], []).append((1000 * m.silence / RATE, m.skipped))
            else:
                self.others.append((m.place / RATE, 1000 * m.silence / RATE, m.skipped))

    def skips(self):
        return [p[2] for p in self.pauses if p is not None]

    def summary(self):
        s = np.array(self.skips())
        if not len(s):
            return "no pause heard"
        missing = sum(p is None for p in self.pauses)
        return (f"{len(s)} pauses: beyond ±1 sample {int(np.sum(np.abs(s) > 1.5))}, beyond ±4 "
                f"{int(np.sum(np.abs(s) > 4.5))}; skipped {s.min():+.0f} to {s.max():+.0f} samples, "
                f"median |skip| {np.median(np.abs(s)):.1f}" + (f"; {missing} without a silence" if missing else ""))


def run_program(binary, folder, server, moments, tail=0.5):
    """The program plays the folder (Play over MPRIS) and is paused over
    MPRIS at the moments; returns (recording, call times)."""
    from desktop.bus import MPRIS_NAME, BusClient, SessionBus
    from driver import Player

    bus = SessionBus()
    client = rec = player = None
    try:
        client = BusClient(bus.address)
        rec = joins.Recorder(server)
        player = Player(binary, folder, env=bus.env(joins.sorvanta_env(server)), timeout=30)
        client.wait_name(MPRIS_NAME)
        pump = lambda s: joins.pump(player, s)  # noqa: E731
        client.mpris("Play")
        onset = joins.wait_recorded_sound(rec, pump)
        calls = drive(moments, onset, lambda toggle: client.mpris("PlayPause" if toggle else "Pause"),
                      lambda toggle: client.mpris("PlayPause" if toggle else "Play"), pump)
        deadline = time.monotonic() + PIECE * len(os.listdir(folder)) + 10
        while not player.message_boxes() and time.monotonic() < deadline:  # "終了"
            pump(0.05)
        joins.wait_until(player, time.monotonic() + tail)
        player.dismiss_message_box()
        player.close()
        rec.stop()
        return rec.samples(), [(rec.frame_at(a), rec.frame_at(b)) for a, b in calls]
    finally:
        if player is not None:
            player.stop()
        if rec is not None:
            rec.stop()
        if client is not None:
            client.close()
        bus.stop()


def run_mpv(folder, server, moments, tail=0.5, options=()):
    """mpv's command line with its defaults plays the same files, paused
    over its IPC socket (set_property pause) at the moments."""
    from harness.peers import IdleMpv

    rec = joins.Recorder(server)
    try:
        with IdleMpv(["--ao=pulse", "--vo=null", *options], env=server.env) as mpv:
            files = [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
            mpv.events.clear()
            for i, f in enumerate(files):
                mpv.command("loadfile", f, "replace" if i == 0 else "append")
            onset = joins.wait_recorded_sound(rec, time.sleep)
            calls = drive(moments, onset, lambda _: mpv.command("set_property", "pause", True),
                          lambda _: mpv.command("set_property", "pause", False), time.sleep)
            mpv.wait_event("idle", PIECE * len(files) + 10)
            time.sleep(tail)
        rec.stop()
        return rec.samples(), [(rec.frame_at(a), rec.frame_at(b)) for a, b in calls]
    finally:
        rec.stop()

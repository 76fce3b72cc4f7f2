"""The test signal whose place cannot be mistaken, and where a recording of
it stands against it: which sample of the signal each recorded sample is.

The signal is a 440 Hz sine with a quieter 275 Hz sine under it. 440 Hz
alone repeats every 100.2 samples at 44.1 kHz: a jump of 137 samples reads
as 37, a jump of one whole period as none. The two together repeat only
every 1/55 s (801.8 samples, 18.2 ms), so a jump of up to ±400 samples is
read exactly.

In each 10 ms window of a recording both sines are fitted at once (least
squares, so neither leaks into the other's phase); the 440 Hz phase gives
the window's offset to a fraction of a sample, modulo its period, and the
275 Hz phase picks which of the eight periods it is. Where the sound stops
and starts again (a pause, a gap at a join) the exact sample of the cut is
found as the boundary that best fits the signal on one side and silence on
the other; so a silence and what was lost or repeated across it are told
apart to the sample.

Used by the join analysis (joins.align_continuous) and the pause test.
"""

import numpy as np

RATE = 44100
HIGH, LOW = 440, 275          # Hz
HIGH_SHARE, LOW_SHARE = 0.7, 0.3  # of the signal's level: the peak stays at the level
COMMON = 55                   # Hz: the greatest common divisor of the two
WINDOW = 441                  # samples per fitted window (10 ms)
# A window fits the signal when what the fit leaves is under this share of
# the signal's own energy (a clean recording leaves about 1e-8, an MP3 about
# 1e-5; a window across a cut, a jump or another sound far more).
FIT = 1e-3
# Inside sound, an offset moving by more than this between windows is a
# jump (samples). Clean windows agree within a hundredth of a sample; an
# MP3 within a tenth.
JUMP = 1.0


def repeat(rate=RATE):
    """Samples after which the signal repeats."""
    return rate / COMMON


def signal(n, level, rate=RATE):
    """The signal at samples `n` (an array of sample numbers) at peak `level`."""
    t = 2 * np.pi * np.asarray(n, dtype=float) / rate
    return level * (HIGH_SHARE * np.sin(HIGH * t) + LOW_SHARE * np.sin(LOW * t))


def frames(seconds, level, rate=RATE, channels=2, start=0):
    """The signal from sample `start`, frames x channels."""
    x = signal(np.arange(start, start + int(round(seconds * rate))), level, rate)
    return np.repeat(x[:, None], channels, axis=1)


def fit(mono, a, b, rate=RATE):
    """The signal fitted to mono[a:b]: (offset modulo repeat(), gain, share
    of the window's energy the fit leaves). The offset d says that recorded
    sample n is the signal's sample n - d."""
    n = np.arange(a, b, dtype=float)
    y = mono[a:b]
    w1, w2 = 2 * np.pi * HIGH / rate, 2 * np.pi * LOW / rate
    basis = np.stack([np.sin(w1 * n), np.cos(w1 * n), np.sin(w2 * n), np.cos(w2 * n)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, y, rcond=None)
    energy = float(y @ y)
    left = float(np.sum((y - basis @ coef) ** 2)) / energy if energy > 0 else 1.0
    s1, c1, s2, c2 = coef
    # g sin(w (n - d)) = g cos(w d) sin(w n) - g sin(w d) cos(w n)
    d1 = (np.arctan2(-c1, s1) / w1) % (rate / HIGH)
    d2 = (np.arctan2(-c2, s2) / w2) % (rate / LOW)
    a1, a2 = np.hypot(s1, c1), np.hypot(s2, c2)
    # Not the signal (another sound, or none): its two parts out of share.
    if a1 <= 0 or not 0.5 < (a2 / a1) / (LOW_SHARE / HIGH_SHARE) < 2:
        left = max(left, 1.0)
    period, slow, whole = rate / HIGH, rate / LOW, repeat(rate)
    best, offset = None, 0.0
    for k in range(int(round(whole / period))):
        d = d1 + k * period
        miss = abs((d - d2 + slow / 2) % slow - slow / 2)
        if best is None or miss < best:
            best, offset = miss, d
    return offset % whole, a1 / HIGH_SHARE, left


def nearest(value, target, rate=RATE):
    """`value` (known modulo repeat()) moved by whole repeats nearest `target`."""
    whole = repeat(rate)
    return value + whole * round((target - value) / whole)


def edge(mono, lo, hi, model, sound_first):
    """The first sample of silence (sound_first) or of sound (else) within
    mono[lo:hi], as the boundary that best fits `model` (the signal there,
    same length) on the sounding side and nothing on the other."""
    y = mono[lo:hi]
    err_sound = np.concatenate([[0.0], np.cumsum((y - model) ** 2)])
    err_quiet = np.concatenate([[0.0], np.cumsum(y ** 2)])
    total_sound, total_quiet = err_sound[-1], err_quiet[-1]
    if sound_first:
        cost = err_sound + (total_quiet - err_quiet)
    else:
        cost = err_quiet + (total_sound - err_sound)
    return lo + int(np.argmin(cost))


class Stretch:
    """A sounding stretch of a recording: recording frames [a, b), and the
    signal's offset in each fitted window [(window start, offset)]."""

    def __init__(self, a, b):
        self.a, self.b = a, b
        self.offsets = []
        self.gain = 0.0

    def __repr__(self):
        return f"Stretch({self.a}, {self.b}, {len(self.offsets)} windows)"


class Move:
    """A place where the recording moves against the signal.

    at: the recording frame (the first silent one, or the window where a
    jump inside sound was seen); silence: frames of silence there (0 inside
    sound); skipped: signal samples skipped there, + lost, - repeated;
    moved: how far the signal's place in the recording moved (silence less
    skipped); place: the signal sample at which it happened; exact: the
    silence's edges were found to the sample."""

    def __init__(self, at, silence, skipped, place, exact):
        self.at, self.silence, self.skipped, self.place, self.exact = at, silence, skipped, place, exact

    @property
    def moved(self):
        return self.silence - self.skipped

    def __repr__(self):
        return f"Move(at={self.at}, silence={self.silence}, skipped={self.skipped:+.2f}, place={self.place:.0f})"


class Track:
    """A recording of the signal followed through: its stretches, and every
    move against the signal (start: the offset of the first stretch)."""

    def __init__(self, stretches, moves, start):
        self.stretches, self.moves, self.start = stretches, moves, start

    def place(self, frame):
        """The signal sample heard at recording frame `frame` (in a stretch)."""
        offset = self.start
        for m in self.moves:
            if m.at <= frame:
                offset += m.moved
        return frame - offset


def sounding_stretches(mono, threshold, min_silence, rate=RATE):
    """Stretches [(a, b)) of a recording that sound, split by silences of at
    least `min_silence` frames in which no sample reaches `threshold`."""
    loud = np.flatnonzero(np.abs(mono) >= threshold)
    if len(loud) == 0:
        return []
    gaps = np.flatnonzero(np.diff(loud) > min_silence)
    starts = np.concatenate([[loud[0]], loud[gaps + 1]])
    ends = np.concatenate([loud[gaps] + 1, [loud[-1] + 1]])
    return list(zip(starts.tolist(), ends.tolist()))


def follow(x, level=None, rate=RATE, min_silence=None):
    """Follows the signal through a recording (frames x channels, or mono).

    Sound is split at silences of at least `min_silence` frames (default
    one window's worth, 10 ms: shorter gaps are jumps inside sound, measured
    from the phase alone); windows that do not fit the signal (another sound
    in the recording) are skipped. Returns a Track, or None when no window
    fits the signal."""
    mono = x[:, 0] if x.ndim == 2 else x
    if level is None:
        loud = np.abs(mono[np.abs(mono) > 1e-3])
        level = float(np.percentile(loud, 99.9)) if len(loud) else 0.0
    if level <= 0:
        return None
    threshold = level / 64
    min_silence = WINDOW if min_silence is None else min_silence
    stretches = []
    for a, b in sounding_stretches(mono, threshold, min_silence, rate):
        s = Stretch(a, b)
        starts = list(range(a + 8, b - 8 - WINDOW + 1, WINDOW // 2))
        if not starts and b - a >= 64:
            starts = [a]
        gains = []
        for c in starts:
            d = min(b, c + WINDOW)
            offset, gain, left = fit(mono, c, d, rate)
            if left < FIT:
                s.offsets.append((c, offset))
                gains.append(gain)
        if s.offsets:
            s.gain = float(np.median(gains))
            stretches.append(s)
    if not stretches:
        return None
    moves = []
    # The recording starts with the signal's first sample, give or take
    # what a sound server drops of a new stream (well under repeat/2).
    start = nearest(stretches[0].offsets[0][1], stretches[0].a, rate)
    offset = start
    for i, s in enumerate(stretches):
        if i > 0:
            last = stretches[i - 1]
            # Across the silence: nothing skipped is assumed, and the phase
            # then tells the truth (exact within ±repeat/2).
            new = nearest(s.offsets[0][1], offset + (s.a - last.b), rate)
            lo, hi = max(last.b - 200, last.a), min(last.b + 200, s.a)
            end = edge(mono, lo, hi, last.gain * signal(np.arange(lo, hi) - offset, 1.0, rate), True)
            lo, hi = max(s.a - 200, last.b), min(s.a + 200, s.b)
            again = edge(mono, lo, hi, s.gain * signal(np.arange(lo, hi) - new, 1.0, rate), False)
            skipped = (again - new) - (end - offset)
            moves.append(Move(end, again - end, skipped, end - offset, True))
            offset = new
        for c, value in s.offsets[1:]:
            value = nearest(value, offset, rate)
            if abs(value - offset) > JUMP:
                moves.append(Move(c, 0, offset - value, c - offset, False))
                offset = value
    return Track(stretches, moves, start)

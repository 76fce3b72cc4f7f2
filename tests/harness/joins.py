"""Measures the joins between consecutive files of a run from what a listener
hears: fixtures, a private PulseAudio sound server, a recorder of its null
sink that knows when each recorded sample was played, and the analysis of a
recording.

Shared by the join benchmark (bench/joins/run.py) and the end-to-end join
test (tests/e2e/joins_test.py).

Silence is counted in 1 ms windows whose peak is under 1/64 of the tone's
peak, between the first and the last sound; for synthesized songs the
threshold is dead silence, -60 dB of full scale. A continuous signal cut
into pieces is the signal of phase.py (440 Hz over a quieter 275 Hz, which
together repeat only every 18 ms); its recording is aligned with the uncut
signal (align_continuous): every place where the recording moves against
the signal (silence, lost or repeated samples) is measured to the sample
and charged to the join it lies at.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PULSE_HARNESS = os.path.join(HERE, "pulse-harness.sh")
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from writers import smf, tempo, track, vlq  # noqa: E402
from harness import phase  # noqa: E402

RATE = 44100  # the sink's and the recording's rate
TONE_HZ = 440
PIECE = 0.5  # seconds: 220 whole cycles of 440 Hz
LEVEL = 0.5  # peak of every generated tone
SILENT_FRACTION = 1 / 64  # of the tone's peak, in a 1 ms window
DEAD_SILENCE = 10 ** (-60 / 20)  # of full scale
SINK = "sorvanta_sink"


# ---------------------------------------------------------------- fixtures

def sine(freq, seconds, rate=RATE, channels=2, level=LEVEL):
    """A sine starting at phase 0, frames x channels, floats."""
    n = int(round(seconds * rate))
    x = level * np.sin(2 * np.pi * freq * np.arange(n) / rate)
    return np.repeat(x[:, None], channels, axis=1)


def write_wav(path, frames, rate=RATE):
    frames = np.asarray(frames)
    if frames.ndim == 1:
        frames = frames[:, None]
    pcm = np.clip(np.round(frames * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(frames.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    """(rate, frames x channels floats) of a 16-bit WAV."""
    with wave.open(path, "rb") as w:
        rate, channels, n = w.getframerate(), w.getnchannels(), w.getnframes()
        data = np.frombuffer(w.readframes(n), dtype="<i2")
    return rate, data.reshape(-1, channels).astype(np.float64) / 32768


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def lame_delay_padding(path):
    """The encoder delay and padding (samples) of an MP3's LAME tag, or None
    when its first frame carries no Xing/Info header with a LAME tag."""
    with open(path, "rb") as f:
        data = f.read(8192)
    start = 0
    if data[:3] == b"ID3":
        size = data[6:10]
        start = 10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3])
        with open(path, "rb") as f:
            f.seek(start)
            data = f.read(4096)
        start = 0
    for tag in (b"Xing", b"Info"):
        at = data.find(tag, start, start + 200)
        if at < 0:
            continue
        flags = struct.unpack(">I", data[at + 4:at + 8])[0]
        lame = at + 8 + 4 * bool(flags & 1) + 4 * bool(flags & 2) + 100 * bool(flags & 4) + 4 * bool(flags & 8)
        b = data[lame + 21:lame + 24]
        if len(b) < 3 or not data[lame:lame + 4].isalpha():
            return None
        return (b[0] << 4) | (b[1] >> 4), ((b[1] & 0x0F) << 8) | b[2]
    return None


def write_mp3(path, wav_path):
    """LAME at 192 kb/s; the muxer writes the Info header with delay and padding."""
    ffmpeg("-i", wav_path, "-c:a", "libmp3lame", "-b:a", "192k", "-write_xing", "1", path)
    tag = lame_delay_padding(path)
    if tag is None or tag[0] == 0:
        raise RuntimeError(f"{path}: the encoder wrote no LAME delay/padding tag")


ORGAN_NOTES = (57, 61, 64)  # A3, C#4, E4


def write_organ_song(path, seconds=1.0, program=19):
    """A held organ chord (GM program 20, church organ), then note-offs: the
    song's sound lasts beyond its last event by the release and reverb."""
    ticks = int(seconds * 960)  # 480 ticks per 0.5 s quarter
    events = [vlq(0) + tempo(500000), vlq(0) + bytes([0xC0, program])]
    events += [vlq(0) + bytes([0x90, n, 100]) for n in ORGAN_NOTES]
    events += [vlq(ticks if i == 0 else 0) + bytes([0x80, n, 64]) for i, n in enumerate(ORGAN_NOTES)]
    with open(path, "wb") as f:
        f.write(smf(0, [track(events)], division=480))


def write_video(path, seconds=PIECE, freq=660, samples=None, colour=None, size=(320, 240)):
    """An AVI with a 25 fps picture and a sine of its own pitch, or the
    given samples as its sound (PCM, so nothing is lost or added). The
    picture moves (a test pattern), or is one `colour` ((r, g, b)) whose
    first frame a watcher of the screen can tell from any other."""
    width, height = size
    if colour is None:
        picture = f"testsrc=size={width}x{height}:rate=25:duration={seconds}"
    else:
        picture = f"color=c=0x{colour[0]:02x}{colour[1]:02x}{colour[2]:02x}:size={width}x{height}:rate=25:" \
                  f"duration={seconds}"
    if samples is None:
        ffmpeg("-f", "lavfi", "-i", picture,
               "-f", "lavfi", "-i", f"sine=frequency={freq}:sample_rate={RATE}:duration={seconds}",
               "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", "-ac", "2", "-shortest", path)
        return
    sound = path + ".src.wav"
    write_wav(sound, samples)
    try:
        ffmpeg("-f", "lavfi", "-i", picture, "-i", sound,
               "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", path)
    finally:
        os.remove(sound)


def write_bad(path):
    """An entry that no decoder accepts."""
    with open(path, "wb") as f:
        f.write(np.random.default_rng(12).integers(0, 256, 4096, dtype=np.uint8).tobytes())


def continuous(seconds):
    """The continuous signal the pieces of a run are cut from (phase.py)."""
    return phase.frames(seconds, LEVEL)


def continuous_pieces(count):
    """The uncut signal and its `count` pieces of PIECE seconds each."""
    whole = continuous(PIECE * count)
    n = int(PIECE * RATE)
    return whole, [whole[i * n:(i + 1) * n] for i in range(count)]


class Entry:
    """One file of a run folder and what a listener should hear of it.

    kind: "tone" (a sine of `freq` lasting `seconds`), "song" (synthesized,
    sounding at least `seconds`), "video" (sine of `freq`, or a piece of a
    tone, with a picture: a test pattern, or one `colour` of `size`) or
    "bad" (unplayable)."""

    def __init__(self, name, kind, seconds=PIECE, freq=TONE_HZ, fmt="", colour=None, size=(320, 240)):
        self.name, self.kind, self.seconds, self.freq, self.fmt = name, kind, seconds, freq, fmt
        self.colour, self.size = colour, size

    def __repr__(self):
        return f"{self.name}({self.fmt or self.kind})"


def make_entry(folder, entry, samples=None, rate=RATE, channels=2):
    """Writes one entry's file: a tone from `samples` (or a sine of its
    pitch), converted to MP3 when its name says so."""
    path = os.path.join(folder, entry.name)
    ext = os.path.splitext(entry.name)[1].lower()
    if entry.kind == "song":
        write_organ_song(path, entry.seconds)
    elif entry.kind == "video":
        write_video(path, entry.seconds, entry.freq, samples, entry.colour, entry.size)
    elif entry.kind == "bad":
        write_bad(path)
    else:
        if samples is None:
            samples = sine(entry.freq, entry.seconds, rate, channels)
        if ext == ".mp3":
            tmp = path + ".src.wav"
            write_wav(tmp, samples, rate)
            write_mp3(path, tmp)
            os.remove(tmp)
        else:
            write_wav(path, samples, rate)
    return path


def make_continuous(folder, names):
    """A folder of pieces cut from one continuous tone, one per name (.wav
    or .mp3); returns the entries."""
    os.makedirs(folder, exist_ok=True)
    _, pieces = continuous_pieces(len(names))
    entries = []
    for name, piece in zip(names, pieces):
        e = Entry(name, "tone", fmt=os.path.splitext(name)[1][1:].upper())
        make_entry(folder, e, piece)
        entries.append(e)
    return entries


def make_pieces(folder, pieces):
    """A folder of pieces of different lengths cut from one continuous tone
    at whole samples: `pieces` is [(name, seconds, fmt)]; a piece may be a
    single frame or none at all (a WAV header alone). Returns the entries."""
    os.makedirs(folder, exist_ok=True)
    bounds = piece_bounds([seconds for _, seconds, _ in pieces])
    whole = continuous(bounds[-1] / RATE)
    entries = []
    for (name, seconds, fmt), a, b in zip(pieces, bounds, bounds[1:]):
        e = Entry(name, "tone", seconds, fmt=fmt)
        make_entry(folder, e, whole[a:b])
        entries.append(e)
    return entries


def make_video_pieces(folder, entries):
    """A folder of WAV and AVI entries (`entries`, of kind "tone" or
    "video", each with its length) that carry pieces of one continuous tone
    cut at whole samples: the AVIs as PCM beside their picture."""
    os.makedirs(folder, exist_ok=True)
    bounds = piece_bounds([e.seconds for e in entries])
    whole = continuous(bounds[-1] / RATE)
    for e, a, b in zip(entries, bounds, bounds[1:]):
        make_entry(folder, e, whole[a:b])
    return entries


def piece_bounds(lengths, rate=RATE):
    """Sample positions where pieces of `lengths` s begin, and the end."""
    return [int(round(t * rate)) for t in np.concatenate([[0.0], np.cumsum(lengths)])]


def make_formats(folder):
    """Tones whose rate and channels change from file to file; the last is
    a 10 kHz tone at 44.1 kHz after an 8 kHz file, which only keeps its
    pitch if the output is not brought down to the earlier file's rate."""
    os.makedirs(folder, exist_ok=True)
    specs = [("1.wav", 44100, 2, TONE_HZ, "44.1k st"), ("2.wav", 48000, 2, TONE_HZ, "48k st"),
             ("3.wav", 44100, 1, TONE_HZ, "44.1k mono"), ("4.wav", 44100, 2, TONE_HZ, "44.1k st"),
             ("5.wav", 8000, 1, TONE_HZ, "8k mono"), ("6.wav", 44100, 2, 10000, "44.1k st 10kHz")]
    entries = []
    for name, rate, channels, freq, fmt in specs:
        e = Entry(name, "tone", freq=freq, fmt=fmt)
        make_entry(folder, e, sine(freq, PIECE, rate, channels), rate, channels)
        entries.append(e)
    return entries


def make_folder(folder, entries):
    os.makedirs(folder, exist_ok=True)
    for e in entries:
        make_entry(folder, e)
    return entries


# ---------------------------------------------------------- sound server

class PulseServer:
    """The private PulseAudio server of pulse-harness.sh, with a null sink."""

    def __init__(self):
        self.state = tempfile.mkdtemp(prefix="sorvanta-joins-pulse-")
        started = subprocess.run(["sh", PULSE_HARNESS, "start", self.state], capture_output=True, text=True)
        if started.returncode != 0:
            self.stop()
            raise RuntimeError("the PulseAudio harness did not start: " + started.stderr)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                 "PULSE_SINK", "PULSE_SOURCE", "DISPLAY")}
        for line in started.stdout.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                self.env[key] = value

    def stop(self):
        subprocess.run(["sh", PULSE_HARNESS, "stop", self.state], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.state, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Recorder:
    """Records the null sink's monitor as raw frames and notes when each
    block arrived, which dates every sample on the monotonic clock (see
    time_of)."""

    FRAME_BYTES = 4    # s16le, two channels
    READ_BYTES = 8192  # the most one read takes from parec: a full read means the reader was behind

    def __init__(self, server, rate=RATE):
        self.rate = rate
        self.chunks = []
        self.frames = 0
        self.marks = []  # (frames so far, monotonic arrival time) per block
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", f"--device={SINK}.monitor", "--raw", f"--rate={rate}", "--channels=2",
             "--format=s16le", "--latency-msec=10"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=server.env)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        deadline = time.monotonic() + 10
        while self.frames < rate // 20:  # 50 ms in hand: the stream runs
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.stop()
                raise RuntimeError("the recorder delivered nothing")
            time.sleep(0.01)

    def _read(self):
        fd = self.proc.stdout.fileno()
        pending = b""
        while True:
            data = os.read(fd, self.READ_BYTES)
            now = time.monotonic()
            if not data:
                return
            pending += data
            usable = len(pending) // self.FRAME_BYTES * self.FRAME_BYTES
            block, pending = pending[:usable], pending[usable:]
            with self.lock:
                self.chunks.append(block)
                self.frames += usable // self.FRAME_BYTES
                self.marks.append((self.frames, now))

    def samples(self):
        """Frames x 2 floats recorded so far."""
        with self.lock:
            data = b"".join(self.chunks)
        return np.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(np.float64) / 32768

    def time_of(self, frame):
        """The monotonic time at which recorded frame `frame` was played.
        A null sink does not keep strict time under load, so the estimate is
        local: the earliest arrival, counted back to this frame, among the
        blocks that end within 0.2 s after it."""
        with self.lock:
            marks = list(self.marks)
        if not marks:
            return None
        ends = np.array([m[0] for m in marks])
        arrivals = np.array([m[1] for m in marks])
        near = (ends >= frame) & (ends <= frame + 0.2 * self.rate)
        if not near.any():
            near = np.zeros(len(ends), bool)
            near[min(int(np.searchsorted(ends, frame)), len(ends) - 1)] = True
        return float((arrivals[near] - (ends[near] - frame) / self.rate).min())

    def frame_at(self, t):
        """The recorded frame played at monotonic time `t` (the inverse of
        time_of, from the blocks that arrived after it). A reader that fell
        behind, as on a busy machine, reads what piled up as full blocks in
        one go: counted back from that one arrival, the earlier of them land
        far too early (by as long as the reader was held up), so blocks read
        while behind are left out."""
        with self.lock:
            marks = list(self.marks)
        later = [(frames, arrival) for (before, _), (frames, arrival) in zip([(0, 0.0)] + marks, marks)
                 if arrival >= t and (frames - before) * self.FRAME_BYTES < self.READ_BYTES]
        if not later:
            return marks[-1][0]
        return int(min(frames - (arrival - t) * self.rate for frames, arrival in later[:20]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.thread.join(10)


# --------------------------------------------------------------- analysis

def envelope_ms(x, rate=RATE):
    """Peak of |x| (all channels) in each whole 1 ms window (window i covers
    frames round(i * rate / 1000) up to the next)."""
    mono = np.abs(x).max(axis=1) if x.ndim == 2 else np.abs(x)
    edges = np.round(np.arange(0, len(mono) * 1000 // rate + 1) * rate / 1000).astype(int)
    if len(edges) < 2:
        return np.zeros(0)
    return np.maximum.reduceat(mono[:edges[-1]], edges[:-1]) if edges[-1] > 0 else np.zeros(0)


def sounding_range(env, threshold):
    """First and last window above `threshold` (inclusive), or None."""
    loud = np.nonzero(env >= threshold)[0]
    if len(loud) == 0:
        return None
    return int(loud[0]), int(loud[-1])


def silent_runs(env, threshold):
    """Runs of silent windows between the first and the last sound:
    [(first window, length in ms)]."""
    span = sounding_range(env, threshold)
    if span is None:
        return []
    runs, start = [], None
    for i in range(span[0], span[1] + 1):
        if env[i] < threshold:
            if start is None:
                start = i
        elif start is not None:
            runs.append((start, i - start))
            start = None
    return runs


def tone_peak(x):
    """The peak of the recorded tones (a high percentile: a click does not count)."""
    mono = np.abs(x).max(axis=1)
    loud = mono[mono > 1e-3]
    return float(np.percentile(loud, 99.9)) if len(loud) else 0.0


JOIN_REACH = 30  # ms: a gap or a jump this close to a join belongs to it


ATTACK = 10 ** (-30 / 20)  # a new song's first note reaches this...
QUIET = 10 ** (-45 / 20)  # ...within 50 ms of a window this quiet


def assign_gaps(env, threshold, entries, first_ms):
    """Silence per join (ms) and the gaps inside entries (dropouts, as
    (ms into the recording, length)), walking the entries in order from the
    first sound. A gap belongs to the join after a tone when it starts
    within JOIN_REACH of the tone's end; an earlier one is a dropout that
    pushes the end back; no gap there means the join had none. A song's
    end is not known (its release and reverb fade through the threshold):
    every silent window from its last note to the next entry's attack
    belongs to its join."""
    silent = env < threshold
    runs = silent_runs(env, threshold)
    joins = [0] * (len(entries) - 1)
    dropouts = []
    cursor = first_ms
    reach = JOIN_REACH
    for k, e in enumerate(entries):
        last = k == len(entries) - 1
        if e.kind == "song":
            if last:
                break
            tail = cursor + int(e.seconds * 1000)
            onset = next((i for i in range(tail, len(env))
                          if env[i] >= ATTACK and env[max(0, i - 50):i].min(initial=1.0) < QUIET), None)
            if onset is None:
                break
            joins[k] = int(silent[tail:onset].sum())
            cursor = onset
            continue
        end = cursor + e.seconds * 1000
        gap = None
        for start, length in runs:
            if start < cursor:
                continue
            if last or start < end - reach:
                if not last and start >= end + reach:
                    break
                dropouts.append((start, length))
                end += length
                continue
            if start <= end + reach:
                gap = (start, length)
            break
        if last:
            break
        if gap is None:
            cursor = end
        else:
            joins[k] = gap[1]
            cursor = gap[0] + gap[1]
    return joins, dropouts


def join_silence(x, entries, dead=False):
    """Silence in ms at each join of a recording of `entries` played in
    order, or None when nothing was heard."""
    found = join_silence_and_dropouts(x, entries, dead)
    return None if found is None else found[0]


def join_silence_and_dropouts(x, entries, dead=False):
    env = envelope_ms(x)
    threshold = DEAD_SILENCE if dead else tone_peak(x) * SILENT_FRACTION
    span = sounding_range(env, threshold)
    if span is None:
        return None
    return assign_gaps(env[:span[1] + 1], threshold, entries, span[0])


class Alignment:
    """A recording of a continuous signal cut into pieces, against the
    uncut signal. joins: per join, (silence ms, time inserted (+) or lost
    (-) ms, the signal's samples skipped there in ms: lost (+) or repeated
    (-), whatever silence came with them); dropouts: the same for faults inside pieces, with their place
    in the signal (ms); missing: ms of the signal never heard over the whole
    run (the start of the output stream that a sound server may drop
    included: mpv's command line loses 2-5 ms there); short_pieces: for each
    piece heard alone between two silences, the ms it was heard short;
    starts: for each join, the recording frame at which the later piece's
    first sample was heard.
    """

    def __init__(self, joins, dropouts, missing, short_pieces, starts=()):
        self.joins, self.dropouts = joins, dropouts
        self.missing, self.short_pieces = missing, short_pieces
        self.starts = list(starts)


def align_continuous(x, count, rate=RATE, piece=PIECE, lengths=None):
    """Follows the continuous signal through the recording (phase.follow):
    every place where the recording moves against it (a silence, samples
    lost or repeated, or both) is measured to the sample, placed in the
    uncut signal and charged to the join it lies near, or else to the
    piece it lies in. Silences of 1 ms or more are measured from their
    edges; a shorter one is time inserted all the same. Pieces are `piece`
    s each, or of the `lengths` given (s)."""
    track = phase.follow(x, rate=rate, min_silence=rate // 1000)
    if track is None:
        return None
    bounds = np.array(piece_bounds(lengths if lengths is not None else [piece] * count, rate), dtype=float)
    sizes = np.diff(bounds)
    reach = JOIN_REACH * rate / 1000
    joins = [[0, 0.0, 0.0] for _ in range(count - 1)]
    dropouts = []
    for m in track.moves:
        k = int(np.argmin(np.abs(bounds[1:-1] - m.place))) + 1 if count > 1 else 0
        silence, moved = 1000 * m.silence / rate, 1000 * m.moved / rate
        if 1 <= k < count and abs(m.place - bounds[k]) <= reach:
            joins[k - 1][0] += silence
            joins[k - 1][1] += moved
            joins[k - 1][2] += 1000 * m.skipped / rate
        else:
            dropouts.append((1000 * m.place / rate, moved, silence))
    # A piece starts where the signal's place is, moved by everything that
    # moved the recording up to its join (the join's own silence included).
    starts = [track.start + bounds[k] + sum(m.moved for m in track.moves if m.place <= bounds[k] + reach)
              for k in range(1, count)]
    heard = sum(s.b - s.a for s in track.stretches)
    missing = 1000 * (bounds[-1] - heard) / rate
    short = []
    for s in track.stretches:
        near = sizes[np.abs(sizes - (s.b - s.a)) <= reach]
        if len(near):
            n = near[np.argmin(np.abs(near - (s.b - s.a)))]
            short.append(1000 * (n - (s.b - s.a)) / rate)
    return Alignment([tuple(j) for j in joins], dropouts, missing, short, starts)


def tone_amplitudes(x, freqs, rate=RATE, window=0.02, hop=0.005):
    """Amplitude of each frequency in Hann windows: (window start times in
    s, array windows x freqs)."""
    mono = x.mean(axis=1)
    w, h = int(window * rate), int(hop * rate)
    if len(mono) < w:
        return np.zeros(0), np.zeros((0, len(freqs)))
    hann = np.hanning(w)
    t = np.arange(w) / rate
    basis = np.array([np.exp(-2j * np.pi * f * t) for f in freqs]) * hann
    starts = np.arange(0, len(mono) - w + 1, h)
    frames = np.lib.stride_tricks.sliding_window_view(mono, w)[::h]
    amps = 2 * np.abs(frames @ basis.T) / hann.sum()
    return starts / rate, amps


def heard(x, freqs, rate=RATE, fraction=0.25):
    """For each frequency, the windows (start times in s) in which it is the
    loudest of `freqs` and above `fraction` of the loudest amplitude seen."""
    times, amps = tone_amplitudes(x, freqs, rate)
    if len(times) == 0:
        return {f: np.zeros(0) for f in freqs}
    floor = fraction * amps.max()
    loudest = amps.argmax(axis=1)
    return {f: times[(loudest == i) & (amps[:, i] >= floor)] for i, f in enumerate(freqs)}


def spans(times, hop=0.005, gap=0.03):
    """Windows merged into (first, last) intervals in s."""
    out = []
    for t in times:
        if out and t - out[-1][1] <= gap:
            out[-1][1] = t
        else:
            out.append([t, t])
    return [(a, b + hop) for a, b in out]


def tone_end_time(x, recorder, freq, next_freq):
    """Monotonic time at which the recording's first stretch of `freq` gave
    way (the first entry lasting at least 0.4 s): where silence begins
    after it, or where `next_freq` takes over."""
    env = envelope_ms(x)
    threshold = tone_peak(x) * SILENT_FRACTION
    span = sounding_range(env, threshold)
    if span is None:
        return None
    runs = [(s, length) for s, length in silent_runs(env, threshold) if s > span[0] + 400]
    taken_over = spans(heard(x, [freq, next_freq])[next_freq])
    if taken_over:
        # Where the next tone takes over; a silence that runs up to it is the
        # join's (the tone ended where it began), an earlier one a dropout.
        end = taken_over[0][0] + 0.01  # the 20 ms window's centre
        joined = [s for s, length in runs if s / 1000 <= end and (s + length) / 1000 >= end - JOIN_REACH / 1000]
        if joined:
            end = joined[0] / 1000
    elif runs:
        end = runs[0][0] / 1000
    else:
        return None
    return recorder.time_of(end * RATE)


def last_sound_time(x, recorder, threshold=None):
    """Monotonic time at which the last sound of a recording ended."""
    env = envelope_ms(x)
    span = sounding_range(env, threshold if threshold is not None else tone_peak(x) * SILENT_FRACTION)
    if span is None:
        return None
    return recorder.time_of((span[1] + 1) * RATE / 1000)


# ----------------------------------------------------------------- players

def run_mpv(files, server, timeout=120, display=None):
    """mpv's command line with its defaults over `files`, recorded; with an
    X `display` it shows the pictures there (--vo=x11), else draws none."""
    rec = Recorder(server)
    env = dict(server.env)
    if display is not None:
        env["DISPLAY"] = display
    try:
        subprocess.run(["mpv", "--no-config", "--ao=pulse", "--vo=x11" if display else "--vo=null", "--really-quiet",
                        "--", *[os.path.abspath(f) for f in files]],
                       env=env, check=False, timeout=timeout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.15)  # the monitor's last blocks
    finally:
        rec.stop()
    return rec


def sorvanta_env(server):
    env = dict(server.env)
    env.pop("QT_QPA_PLATFORM", None)
    return env


def pump(player, timeout):
    """Handles the program's X events for up to `timeout` s and notes when
    each window was first seen shown: one already mapped when the watcher
    meets it (created and mapped at once) has no map event in its log."""
    player.watch.pump(timeout)
    seen = player.__dict__.setdefault("joins_first_seen", {})
    now = time.monotonic()
    for w in player.watch.mapped():
        seen.setdefault(w.xid, (now, w))


def wait_until(player, t):
    """Handles the program's X events until monotonic time `t`."""
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        pump(player, min(left, 0.01))


def wait_sound(player, rec, timeout=20):
    """Handles X events until the recording holds sound; returns the
    monotonic time that sound was played."""
    return wait_recorded_sound(rec, lambda seconds: pump(player, seconds), timeout)


def wait_recorded_sound(rec, pump, timeout=20):
    """Waits until the recording holds sound, calling pump(seconds) while it
    waits; returns the monotonic time that sound was played."""
    deadline = time.monotonic() + timeout
    checked = 0
    while time.monotonic() < deadline:
        with rec.lock:
            chunks = list(rec.chunks)
        x = np.frombuffer(b"".join(chunks[checked:]), dtype="<i2")
        loud = np.nonzero(np.abs(x) >= 32768 * LEVEL / 8)[0]
        if len(loud):
            before = sum(len(c) for c in chunks[:checked]) // 4
            return rec.time_of(before + int(loud[0]) // 2)
        checked = len(chunks)
        pump(0.01)
    raise TimeoutError("no sound was recorded")


def wait_box(player, timeout=None):
    """Waits for a message box, handling X events as pump() does."""
    deadline = time.monotonic() + (timeout or player.timeout)
    while not player.message_boxes():
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for a message box; windows: {player.watch.mapped()}")
        pump(player, 0.05)
    return player.message_boxes()[0]


def _map_times(player, keep):
    """First-shown time of each window that `keep` accepts, then the times
    of its later map events, all sorted."""
    times = []
    first = {}
    for t, what, w in player.watch.log:
        if what == "map" and keep(w):
            if w.xid in first:
                times.append(player.watch.start + t)
            else:
                first[w.xid] = player.watch.start + t
    for xid, (t, w) in player.__dict__.get("joins_first_seen", {}).items():
        if keep(w):
            first[xid] = min(t, first.get(xid, t))
    return sorted(times + list(first.values()))


class PictureWatch:
    """Watches what the video window shows: the colour at the middle of its
    picture, read from the X server every few ms while the program's X
    events are handled. Keeps a sample whenever the colour or the window's
    size changes: (monotonic time, (r, g, b) or None while the window is not
    shown, (width, height))."""

    def __init__(self, player):
        self.player = player
        self.samples = []

    def poll(self):
        from Xlib import X
        from Xlib.error import XError

        video = self.player.video_window()
        colour, size = None, None
        if video is not None and video.mapped:
            size = (video.width, video.height)
            win = self.player.watch.d.create_resource_object("window", video.xid)
            try:
                image = win.get_image(max(0, video.width // 2 - 2), max(0, video.height // 2 - 2), 4, 4,
                                      X.ZPixmap, 0xFFFFFFFF)
                pixels = np.frombuffer(image.data, dtype=np.uint8).reshape(-1, 4)[:, :3].astype(float)
                b, g, r = pixels.mean(axis=0)
                colour = (r, g, b)
            except XError:  # unmapped meanwhile
                pass
        now = time.monotonic()
        last = self.samples[-1] if self.samples else None
        if last is None or last[2] != size or (last[1] is None) != (colour is None) or (
                colour is not None and max(abs(a - b) for a, b in zip(colour, last[1])) > 12):
            self.samples.append((now, colour, size))

    def run_until(self, done, timeout):
        """Handles X events and watches the picture until `done()` holds."""
        deadline = time.monotonic() + timeout
        while not done():
            if time.monotonic() > deadline:
                raise TimeoutError("timed out watching the video window")
            pump(self.player, 0.002)
            self.poll()

    def first_showing(self, colour, after, tolerance=40):
        """The first sample at or after monotonic time `after` that shows
        `colour`: (time, size), or None."""
        for t, seen, size in self.samples:
            if t >= after and seen is not None and max(abs(a - b) for a, b in zip(seen, colour)) <= tolerance:
                return t, size
        return None


def box_times(player):
    """Monotonic times at which message boxes were shown, in order."""
    video = player.video_window()
    return _map_times(player, lambda w: w.xid != player.main.xid and (video is None or w.xid != video.xid)
                      and w.width > 40 and w.title in ("sorvanta", ""))


def video_map_times(player):
    """Monotonic times at which the video window was shown, in order."""
    video = player.video_window()
    return [] if video is None else _map_times(player, lambda w: w.xid == video.xid)


class SorvantaRun:
    """A folder run of the real program, recorded. `act(player, recorder)`
    drives it after the click on 連続再生 (default: wait for the closing
    message box, note its time and dismiss it); `before(player)`, if given,
    runs once the folder is listed, just before that click."""

    def __init__(self, binary, folder, server, act=None, timeout=60, tail=0.3, before=None):
        from driver import Player

        self.boxes = []
        self.video_maps = []
        self.video_log = []  # (monotonic time, event, width, height) of the video window
        self.rec = Recorder(server)
        try:
            with Player(binary, folder, env=sorvanta_env(server), timeout=timeout) as p:
                wait_until(p, time.monotonic() + 0.3)  # the media libraries load in the background
                if before is not None:
                    before(p)
                self.click_time = time.monotonic()
                p.click("Button4")
                if act is None:
                    wait_box(p, timeout)
                    wait_until(p, time.monotonic() + tail)
                    p.dismiss_message_box()
                else:
                    act(p, self.rec)
                self.boxes = box_times(p)
                self.video_maps = video_map_times(p)
                video = p.video_window()
                self.video_log = [] if video is None else [
                    (p.watch.start + t, what, w.width, w.height) for t, what, w in p.watch.log if w.xid == video.xid]
                self.exit_code = p.close()
        finally:
            self.rec.stop()
        self.x = self.rec.samples()


def case_folder(root, name):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    return folder

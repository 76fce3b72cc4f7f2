"""The join analysis on made-up recordings whose faults are known: silence
and time lost or inserted per join, dropouts inside entries, pieces heard
short, and the dead air between songs whose tails fade through -60 dB.
No player and no sound server: these run in well under a second.

Usage: joins_analysis_test.py
"""

import os
import sys
import unittest

import numpy as np

from harness import joins, pauses, phase  # noqa: E402
from harness.joins import Entry  # noqa: E402

N = int(joins.PIECE * joins.RATE)
MS = joins.RATE // 1000 + 0.1  # 44.1 samples


def ms(samples):
    return 1000 * samples / joins.RATE


def play(count, gaps=None, lost=None, dropout=None, cut_end=0):
    """A recording of `count` pieces of the continuous tone: `gaps[k]`
    samples of silence and `lost[k]` samples missing from the start of the
    next piece at join k, `dropout` = (piece, at, samples) of silence inside
    a piece, the last `cut_end` samples never played."""
    _, pieces = joins.continuous_pieces(count)
    gaps, lost = gaps or [0] * (count - 1), lost or [0] * (count - 1)
    parts = [np.zeros((3000, 2))]
    for i, p in enumerate(pieces):
        if i > 0:
            parts.append(np.zeros((gaps[i - 1], 2)))
            p = p[lost[i - 1]:]
        if dropout and dropout[0] == i:
            p = np.concatenate([p[:dropout[1]], np.zeros((dropout[2], 2)), p[dropout[1]:]])
        if i == count - 1 and cut_end:
            p = p[:-cut_end]
        parts.append(p)
    parts.append(np.zeros((4000, 2)))
    return np.concatenate(parts)


class ContinuousTone(unittest.TestCase):
    CASES = [
        # name, gaps, lost, dropout
        ("sample-exact joins", [0, 0, 0, 0], [0, 0, 0, 0], None),
        ("silence at every join", [882, 441, 1234, 88], [0, 0, 0, 0], None),
        ("samples lost with silence", [882, 0, 0, 441], [30, 0, 0, 20], None),
        ("samples lost without silence", [0, 0, 0, 0], [0, 0, 25, 0], None),
        # Under one 1 ms window: not silence, but inserted time all the same.
        ("a silence shorter than 1 ms", [0, 40, 0, 0], [0, 0, 0, 0], None),
        ("a dropout inside a piece", [441, 0, 0, 0], [0, 0, 0, 0], (2, 9000, 1764)),
    ]

    def test_joins_are_measured_where_they_are(self):
        for name, gaps, lost, dropout in self.CASES:
            with self.subTest(name):
                x = play(5, gaps, lost, dropout)
                al = joins.align_continuous(x, 5)
                for k, (silence, moved, skipped) in enumerate(al.joins):
                    # Silence in whole 1 ms windows; the move exact to a sample.
                    self.assertLessEqual(abs(silence - ms(gaps[k])), 1.1, (k, al.joins))
                    self.assertAlmostEqual(moved, ms(gaps[k] - lost[k]), delta=0.05, msg=(k, al.joins))
                    # What was lost, told apart from the silence (a gap under
                    # 1 ms is time inserted, not silence).
                    if gaps[k] >= MS:
                        self.assertAlmostEqual(skipped, ms(lost[k]), delta=0.05, msg=(k, al.joins))
                if dropout:
                    self.assertEqual(len(al.dropouts), 1, al.dropouts)
                    place, moved, silence = al.dropouts[0]
                    self.assertAlmostEqual(place, ms(dropout[0] * N + dropout[1]), delta=1)
                    self.assertAlmostEqual(moved, ms(dropout[2]), delta=0.05)
                else:
                    self.assertEqual(al.dropouts, [])
                # Heard tone counted from the sounds' edges, a sample each.
                unseen = sum(g for g in gaps if g < MS)
                self.assertAlmostEqual(al.missing, ms(sum(lost) - unseen), delta=0.2)
                # The silence alone, by the entries' lengths, agrees.
                silences, dropouts = joins.join_silence_and_dropouts(x, [Entry(f"{i}", "tone") for i in range(5)])
                self.assertEqual(len(dropouts), 1 if dropout else 0)
                for k, silence in enumerate(silences):
                    self.assertLessEqual(abs(silence - ms(gaps[k])), 1.1, silences)

    def test_whole_periods_of_440_hz_lost_at_a_join_are_read_exactly(self):
        # 440 Hz alone repeats every 100.2 samples: 137 lost would read as
        # 37, and exactly three periods as nothing. With 275 Hz under it
        # both are read as they are, with no silence to show them.
        for lost in (137, int(round(3 * joins.RATE / joins.TONE_HZ)), 300):
            with self.subTest(lost=lost):
                al = joins.align_continuous(play(3, [0, 0], [lost, 0]), 3)
                self.assertAlmostEqual(al.joins[0][1], -ms(lost), delta=0.05, msg=al.joins)
                self.assertAlmostEqual(al.joins[0][2], ms(lost), delta=0.05, msg=al.joins)
                self.assertEqual(al.joins[1], (0, 0.0, 0.0))
                self.assertAlmostEqual(al.missing, ms(lost), delta=0.2)

    def test_pieces_heard_alone_are_measured_exactly(self):
        # Each piece's last 100 samples are never heard, then silence.
        _, pieces = joins.continuous_pieces(3)
        parts = [np.zeros((2000, 2))]
        for p in pieces:
            parts += [p[:-100], np.zeros((900, 2))]
        al = joins.align_continuous(np.concatenate(parts), 3)
        self.assertEqual(len(al.short_pieces), 3)
        for short in al.short_pieces:
            self.assertAlmostEqual(short, ms(100), delta=0.05)


class Judge(unittest.TestCase):
    """The phase judge itself (phase.follow): a recording with samples lost
    or repeated, across a pause's silence or inside sound, is caught to the
    sample; an intact one passes."""

    def recording(self, cuts, mp3=False):
        """The signal from its start, with `cuts` = [(signal sample, silence
        frames, samples skipped: + lost, - repeated)] applied in order; as
        the sink records it (16 bits), or through an MP3 encoder and back."""
        signal = joins.continuous(3.0)
        parts, pos = [np.zeros((3000, 2))], 0
        for at, silence, skipped in cuts:
            parts += [signal[pos:at], np.zeros((silence, 2))]
            pos = at + skipped
        parts += [signal[pos:], np.zeros((3000, 2))]
        x = np.concatenate(parts)
        if mp3:
            import tempfile
            with tempfile.TemporaryDirectory() as d:
                joins.write_wav(os.path.join(d, "x.wav"), x)
                joins.ffmpeg("-i", os.path.join(d, "x.wav"), "-b:a", "192k", os.path.join(d, "x.mp3"))
                joins.ffmpeg("-i", os.path.join(d, "x.mp3"), os.path.join(d, "y.wav"))
                return joins.read_wav(os.path.join(d, "y.wav"))[1]
        return np.round(x * 32767) / 32768

    PAUSE = int(0.8 * joins.RATE)
    CASES = [
        # name, cuts, from an MP3
        ("intact pauses", [(20000, PAUSE, 0), (50000, 3000, 0)], False),
        ("50 samples lost at a pause", [(20000, PAUSE, 50), (50000, PAUSE, 0)], False),
        ("50 samples repeated at a pause", [(20000, PAUSE, 0), (50000, PAUSE, -50)], False),
        ("one sample lost and one repeated", [(20000, PAUSE, 1), (50000, PAUSE, -1)], False),
        ("a pause cut where the signal crosses zero", [(0 + 44100 // 55, PAUSE, 50)], False),
        ("50 samples lost, then 50 repeated, inside sound", [(30000, 0, 50), (60000, 0, -50)], False),
        ("137 samples lost inside sound", [(30000, 0, 137)], False),
        ("a rapid pair: 30 ms of sound between two pauses", [(20000, 5000, 50), (21323, 5000, -50)], False),
        ("50 samples lost at a pause in an MP3", [(20000, PAUSE, 50), (50000, PAUSE, 0)], True),
    ]

    def test_samples_lost_or_repeated_are_caught(self):
        for name, cuts, mp3 in self.CASES:
            with self.subTest(name):
                x = self.recording(cuts, mp3)
                track = phase.follow(x)
                self.assertIsNotNone(track)
                # Every cut is found, at its place, with its silence and to
                # the sample what it skipped; nothing else moves.
                self.assertEqual(len(track.moves), len(cuts), track.moves)
                for (at, silence, skipped), m in zip(cuts, track.moves):
                    self.assertAlmostEqual(m.place, at, delta=WINDOW_REACH if not silence else 0.5, msg=m)
                    self.assertEqual(m.silence, silence, m)
                    self.assertAlmostEqual(m.skipped, skipped, delta=0.5, msg=m)
            # The judge's verdict: only an intact recording passes.
            self.assertEqual(all(abs(m.skipped) < 0.5 for m in track.moves), all(c[2] == 0 for c in cuts))

    def test_a_pure_440_hz_tone_would_alias(self):
        # Why the signal has two parts: a jump of one 440 Hz period looks
        # like none to a tone alone, and the signal's own period is 18 ms.
        self.assertAlmostEqual(phase.repeat(), joins.RATE / 55)
        self.assertGreater(phase.repeat() / 2, 9e-3 * joins.RATE)
        x = self.recording([(30000, 0, int(round(joins.RATE / 440 * 2)))])
        self.assertEqual(len(phase.follow(x).moves), 1)


class SongJudge(unittest.TestCase):
    """The judge of a pause in a synthesized song (pauses.song_skip): the
    song as heard around its pause against a later, unpaused play of it at
    another level, on a chord of three tones whose periods never line up,
    slowly changing, and a little noise."""

    def song(self, seconds, rng):
        n = np.arange(int(seconds * joins.RATE)) / joins.RATE
        wobble = 1 + 0.2 * np.sin(2 * np.pi * 0.7 * n)
        x = sum(a * np.sin(2 * np.pi * f * n + 0.3 * np.sin(2 * np.pi * 5.1 * n))
                for f, a in ((220, 0.2), (277.18, 0.12), (329.63, 0.1))) * wobble
        x = x + 1e-3 * rng.standard_normal(len(n))
        return np.round(np.repeat(x[:, None], 2, axis=1) * 32767) / 32768

    def test_samples_lost_or_repeated_in_a_song_are_caught(self):
        rng = np.random.default_rng(7)
        song = self.song(2.0, rng)
        cut, hold = 30000, int(0.5 * joins.RATE)
        for skipped in (0, 50, -50, 1):
            with self.subTest(skipped=skipped):
                paused = np.concatenate([np.zeros((5000, 2)), song[:cut], np.zeros((hold, 2)),
                                         song[cut + skipped:], np.zeros((3000, 2))])
                reference = len(paused)
                x = np.concatenate([paused, 0.25 * song, np.zeros((3000, 2))])
                # The calls: a few ms before the silence, and within it.
                pause, resume = 5000 + cut - 300, 5000 + cut + hold - 200
                self.assertEqual(pauses.song_skip(x, pause, resume, reference), skipped)
        self.assertIsNone(pauses.song_skip(self.song(1.0, rng), 1000, 20000, 30000))


# Within a 10 ms window a jump inside sound is seen.
WINDOW_REACH = phase.WINDOW


class Songs(unittest.TestCase):
    def song(self, seconds, tail, rate=joins.RATE):
        """A chord for `seconds`, then a decay of `tail` s from -12 dB to
        far below -60 dB whose 1 ms peaks flicker around the threshold."""
        t = np.arange(int((seconds + tail) * rate)) / rate
        level = np.where(t < seconds, 0.25, 0.25 * np.exp(-(t - seconds) * 9 / tail))
        x = level * np.sin(2 * np.pi * 110 * t)
        return np.repeat(x[:, None], 2, axis=1)

    def test_dead_air_between_songs_is_charged_to_their_join(self):
        tone = joins.sine(joins.TONE_HZ, joins.PIECE)
        quiet = lambda s: np.zeros((int(s * joins.RATE), 2))  # noqa: E731
        x = np.concatenate([quiet(0.1), tone, quiet(0.2), self.song(1.0, 1.5), quiet(0.3),
                            self.song(1.0, 1.5), quiet(0.1)])
        entries = [Entry("0.wav", "tone"), Entry("1.mid", "song", 1.0), Entry("2.mid", "song", 1.0)]
        silences, dropouts = joins.join_silence_and_dropouts(x, entries, dead=True)
        self.assertLessEqual(abs(silences[0] - 200), 1)
        # The 300 ms of nothing, and the part of the tail under -60 dB.
        tail_below = sum(joins.envelope_ms(self.song(1.0, 1.5)) < joins.DEAD_SILENCE)
        self.assertLessEqual(abs(silences[1] - (300 + tail_below)), 2, silences)
        self.assertGreater(tail_below, 0)
        self.assertEqual(dropouts, [])


class Recognition(unittest.TestCase):
    def test_which_tone_is_heard_when(self):
        x = np.concatenate([joins.sine(440, 0.5), joins.sine(660, 0.3), np.zeros((4410, 2)), joins.sine(880, 0.2)])
        heard = {f: joins.spans(t) for f, t in joins.heard(x, [440, 660, 880, 1320]).items()}
        self.assertEqual(heard[1320], [])
        for freq, start, length in ((440, 0.0, 0.5), (660, 0.5, 0.3), (880, 0.9, 0.2)):
            self.assertEqual(len(heard[freq]), 1, heard)
            a, b = heard[freq][0]
            self.assertAlmostEqual(a, start, delta=0.015)
            self.assertAlmostEqual(b - a, length, delta=0.015)

    def test_a_cut_is_not_taken_for_another_tone_but_a_5_ms_blip_is(self):
        freqs = [440, 660, 880, 1320]
        cut = np.concatenate([joins.sine(440, 0.5)[:-37], np.zeros((8000, 2))])
        self.assertEqual([len(joins.heard(cut, freqs)[f]) for f in freqs[1:]], [0, 0, 0])
        blip = np.concatenate([cut[:-6000], joins.sine(660, 0.005), np.zeros((6000, 2))])
        self.assertGreater(len(joins.heard(blip, freqs)[660]), 0)

    def test_the_mp3_writer_keeps_the_encoder_delay_tag(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            e = Entry("t.mp3", "tone")
            path = joins.make_entry(d, e)
            delay, padding = joins.lame_delay_padding(path)
            self.assertGreater(delay, 0)
            # Delay, content and padding fill whole 1152-sample frames.
            self.assertEqual((delay + N + padding) % 1152, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)

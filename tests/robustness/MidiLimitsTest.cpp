// MIDI files at the limits of what the format can announce, through the media
// component with the real devices: each one is either refused at open (the
// fixed message in a run) or plays and ends by itself, within bounds.
//
// The length of a song comes from its ticks and tempo map. The format allows
// songs far longer than any stream can carry: 0x0FFFFFFF ticks per event at
// the slowest tempo (16.7 s per quarter note) and one tick per quarter note
// make every 7-byte event last about 142 years.

#include "WindowHarness.h"
#include "TMediaPlayer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace robustness {
namespace {

QByteArray Vlq(quint32 v) {
    QByteArray out(1, char(v & 0x7F));
    while (v >>= 7) out.prepend(char(0x80 | (v & 0x7F)));
    return out;
}

QByteArray Be(quint32 v, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
    return out;
}

QByteArray Smf(int division, const QByteArray& events) {
    const QByteArray track = events + Vlq(0) + QByteArray("\xFF\x2F\x00", 3);
    return "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(quint32(division), 2) + "MTrk" + Be(quint32(track.size()), 4) +
           track;
}

// `count` text events, each `delta` ticks after the one before, at a tempo.
QByteArray LongSong(int count, quint32 delta, quint32 microsPerQuarter, int division) {
    QByteArray events = Vlq(0) + QByteArray("\xFF\x51\x03", 3) + Be(microsPerQuarter, 3);
    const QByteArray text = Vlq(delta) + QByteArray("\xFF\x01\x00", 3);
    for (int i = 0; i < count; ++i) events += text;
    return Smf(division, events);
}

struct Case {
    const char* name;
    QByteArray bytes;
    bool mustRefuse;  // its length cannot be played: refused at open
};

TEST(MidiLimits, AbsurdSongsAreRefusedOrPlayToTheirEnd) {
    const Case cases[] = {
        // About 1,140 years: far past what a 4 GB stream holds.
        {"years.mid", LongSong(8, 0x0FFFFFFF, 0xFFFFFF, 1), true},
        // Between the two: 2^62 samples and more, where bytes = samples * 4
        // no longer fit in 64 bits.
        {"beyond-62-bit-samples.mid", LongSong(30000, 0x0FFFFFFF, 0xFFFFFF, 1), true},
        // Tempo 0: every tick takes no time; the song is over at once.
        {"tempo-zero.mid", Smf(480, Vlq(0) + QByteArray("\xFF\x51\x03\x00\x00\x00", 6) + Vlq(0) +
                                        QByteArray("\x90\x45\x64", 3) + Vlq(100000) + QByteArray("\x80\x45\x40", 3)),
         false},
        // The fastest tempo and the finest division.
        {"tempo-one.mid", LongSong(1000, 0x7F, 1, 0x7FFF), false},
    };

    QTemporaryDir dir;
    QWidget panel;
    TMediaPlayer player;
    player.SetDisplay(&panel);
    QList<NotifyReason> reasons;
    QObject::connect(&player, &TMediaPlayer::Notify, [&](NotifyReason r) { reasons << r; });
    Pump pump;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        player.SetFileName(path);
        bool opened = true;
        try {
            pump.Call([&] { player.Open(); });
        } catch (const std::exception&) {
            opened = false;
        }
        if (c.mustRefuse) {
            EXPECT_FALSE(opened) << "a song of this length cannot be played: it must be refused";
            if (opened) player.Close();
            continue;
        }
        if (!opened) continue;
        reasons.clear();
        player.Play();
        EXPECT_TRUE(pump.Until([&] { return !reasons.isEmpty(); }, 15000)) << "the play never ended";
        player.Close();
    }
    EXPECT_LT(pump.Longest(), 3000);
}

// About 1.4e15 s, beyond 2^64 samples at 44.1 kHz: the song's length in
// samples would not fit the integer it is converted to; it is refused.
TEST(MidiLimits, ASongBeyond64BitSamplesIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/beyond-64-bit-samples.mid");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(LongSong(300000, 0x0FFFFFFF, 0xFFFFFF, 1));
    f.close();
    QWidget panel;
    TMediaPlayer player;
    player.SetDisplay(&panel);
    player.SetFileName(path);
    EXPECT_THROW(player.Open(), std::exception);
}

} // namespace
} // namespace robustness

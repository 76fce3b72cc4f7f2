// The media player component with the real devices, on generated fixtures:
// what the runs and the video window rely on.

#include "MediaFixtures.h"

#include "Exception.h"
#include "MidiSynth.h"
#include "MpvPlayer.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Generous bounds for a play of a sub-second fixture to end: a failure to
// end is what they catch, not speed (that is measured in bench/media).
constexpr int kEndTimeoutMs = 8000;

class MediaContract : public ::testing::Test {
public:
    void OpenFixture(const QString& name) {
        player.SetFileName(Fixture(name));
        player.Open();
    }

    QWidget panel;
    TMediaPlayer player;
    NotifyLog log{player};
};

struct SizeCase {
    const char* file;
    bool video;
    QSize natural;
};

// Natural display sizes as libmpv reports them with pixel aspect applied:
// the NTSC Video-CD's 352x240 frame has a 200:219 pixel aspect (MPEG-1's
// code for 525-line pictures), shown 352x262.
const SizeCase kSizes[] = {
    {"tone.wav", false, {}},
    {"tone.mp3", false, {}},
    {"tone-cover.mp3", false, {}},  // cover art is not video
    {"song.mid", false, {}},
    {"clip.avi", true, {320, 240}},
    {"clip.mpg", true, {352, 240}},
    {"clip.mpeg", true, {352, 288}},
    {"vcd.dat", true, {352, 262}},
};

TEST_F(MediaContract, OpenGivesVideoAndNaturalSizePerFormat) {
    player.SetDisplay(&panel);
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_THROW(OpenFixture(QString::fromLatin1(c.file)));
        EXPECT_TRUE(player.IsOpen());
        const TRect expected = c.video ? TRect{0, 0, c.natural.width(), c.natural.height()} : TRect{};
        EXPECT_EQ(player.DisplayRect(), expected);
    }
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(log.Count(), 0) << "open and close never notify";
}

TEST_F(MediaContract, DisplayRectFollowsWritesOnlyWithVideo) {
    player.SetDisplay(&panel);
    OpenFixture(QStringLiteral("clip.avi"));
    player.SetDisplayRect(TRect{0, 0, 640, 480});
    EXPECT_EQ(player.DisplayRect(), (TRect{0, 0, 640, 480}));
    OpenFixture(QStringLiteral("clip.avi"));
    EXPECT_EQ(player.DisplayRect(), (TRect{0, 0, 320, 240})) << "each open starts from the natural size";

    OpenFixture(QStringLiteral("tone.wav"));
    player.SetDisplayRect(TRect{0, 0, 640, 480});
    EXPECT_EQ(player.DisplayRect(), (TRect{}));
}

struct EndCase {
    const char* file;
    double seconds;  // how long the sound lasts
    double slack;    // how much longer the play may take
};

TEST_F(MediaContract, PlayRunsToTheEndOfTheSound) {
    // The WAV is 0.5 s of tone; the MIDI song's ticks last 0.75 s, then its
    // notes release and the play ends once all is silent (at most 1.5 s on).
    const EndCase cases[] = {{"tone.wav", 0.5, 0.15}, {"song.mid", 0.75, 1.5}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.file);
        OpenFixture(QString::fromLatin1(c.file));
        const int before = log.Count();
        QElapsedTimer clock;
        clock.start();
        player.Play();
        ASSERT_TRUE(log.WaitFor(before + 1, kEndTimeoutMs));
        const double elapsed = clock.nsecsElapsed() / 1e9;
        EXPECT_EQ(log.reasons.back(), NotifyReason::Successful);
        EXPECT_GE(elapsed, c.seconds * 0.97);
        EXPECT_LE(elapsed, c.seconds + c.slack);
        std::printf("[ measured ] %s played in %.3f s (content %.3f s)\n", c.file, elapsed, c.seconds);
    }
}

TEST(MpvPlayerWarmUp, SaysOnceThatItHasSettledSoWhatItTookCanGoBack) {
    // The warm-up's heap is handed back when it says so: without the call,
    // its 10 MiB format buffer would stay resident in an idle player.
    MpvPlayer player;
    int settled = 0;
    player.Warm([&] { ++settled; });
    QElapsedTimer clock;
    clock.start();
    while (settled == 0 && clock.elapsed() < kEndTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(settled, 1);
    player.Warm([&] { ++settled; });  // once per player: nothing more
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(settled, 1);
}

TEST_F(MediaContract, PlayAfterAnEndOrAStopStartsAgain) {
    for (const char* file : {"tone.wav", "clip.avi", "song.mid"}) {
        SCOPED_TRACE(file);
        player.SetDisplay(&panel);
        OpenFixture(QString::fromLatin1(file));
        log.reasons.clear();

        player.Play();
        player.Stop();  // synchronous; the file stays open
        EXPECT_TRUE(player.IsOpen());
        ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
        EXPECT_EQ(log.reasons, Reasons{NotifyReason::Aborted});

        // Each play ends when its sound does: not held up until the join
        // bound gives up on the closing silence queued behind it. (The
        // sampled fixtures last 0.5 s; a song's end depends on its release.)
        const bool sampled = QString::fromLatin1(file) != QLatin1String("song.mid");
        QElapsedTimer clock;
        clock.start();
        player.Play();  // after a stop
        ASSERT_TRUE(log.WaitFor(2, kEndTimeoutMs));
        EXPECT_EQ(log.reasons.back(), NotifyReason::Successful);
        if (sampled) {
            EXPECT_LT(clock.restart(), 1300);
        }

        clock.restart();
        player.Play();  // after an end
        ASSERT_TRUE(log.WaitFor(3, kEndTimeoutMs));
        EXPECT_EQ(log.reasons.back(), NotifyReason::Successful);
        if (sampled) {
            EXPECT_LT(clock.elapsed(), 1300);
        }
        EXPECT_TRUE(player.Error().isEmpty());
    }
}

TEST_F(MediaContract, ExactlyOneNotificationPerPlayUnderRapidCalls) {
    using R = NotifyReason;
    struct Sequence {
        const char* name;
        std::function<void(MediaContract&)> run;
        Reasons expected;
    };
    auto open = [](MediaContract& t, const char* file) { t.OpenFixture(QString::fromLatin1(file)); };
    const Sequence sequences[] = {
        {"open play stop play close",
         [&](MediaContract& t) {
             open(t, "tone.wav");
             t.player.Play();
             t.player.Stop();
             t.player.Play();
             t.player.Close();
         },
         {R::Aborted, R::Aborted}},
        {"play play play, then the end",
         [&](MediaContract& t) {
             open(t, "tone.mp3");
             t.player.Play();
             t.player.Play();
             t.player.Play();
         },
         {R::Superseded, R::Superseded, R::Successful}},
        {"open another file while playing, play it to the end",
         [&](MediaContract& t) {
             open(t, "clip.avi");
             t.player.Play();
             open(t, "song.mid");
             t.player.Play();
             open(t, "tone.wav");
             t.player.Play();
         },
         {R::Aborted, R::Aborted, R::Successful}},
        {"stop and close without a play",
         [&](MediaContract& t) {
             open(t, "clip.mpg");
             t.player.Stop();
             t.player.Close();
             t.player.Close();
         },
         {}},
        {"stop twice, play, stop",
         [&](MediaContract& t) {
             open(t, "song.mid");
             t.player.Play();
             t.player.Stop();
             t.player.Stop();
             t.player.Play();
             t.player.Stop();
         },
         {R::Aborted, R::Aborted}},
    };
    player.SetDisplay(&panel);
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        log.reasons.clear();
        s.run(*this);
        log.WaitFor(int(s.expected.size()), kEndTimeoutMs);
        // Nothing more may follow: wait past the time any play could end.
        EXPECT_FALSE(log.WaitFor(int(s.expected.size()) + 1, 1000));
        EXPECT_EQ(log.reasons, s.expected);
        player.Close();
    }
}

TEST_F(MediaContract, NotOpenErrorsAndCloseWithNothingOpen) {
    EXPECT_NO_THROW(player.Close());
    EXPECT_THROW(player.Stop(), EMediaNotOpen);
    player.Play();
    EXPECT_FALSE(player.Error().isEmpty());
    EXPECT_EQ(player.DisplayRect(), (TRect{}));

    OpenFixture(QStringLiteral("tone.wav"));
    player.Close();
    EXPECT_THROW(player.Stop(), EMediaNotOpen);
    EXPECT_FALSE(log.WaitFor(1, 200));
}

TEST_F(MediaContract, FailedOpenLeavesNothingOpen) {
    OpenFixture(QStringLiteral("tone.wav"));
    player.Play();
    player.SetFileName(Fixture(QStringLiteral("no-such-file.wav")));
    EXPECT_THROW(player.Open(), Exception);
    EXPECT_FALSE(player.IsOpen());
    ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    EXPECT_EQ(log.reasons, Reasons{NotifyReason::Aborted}) << "the open closed the playing file first";
    EXPECT_THROW(player.Stop(), EMediaNotOpen);

    // And the next good file plays as usual.
    OpenFixture(QStringLiteral("tone.wav"));
    player.Play();
    ASSERT_TRUE(log.WaitFor(2, kEndTimeoutMs));
    EXPECT_EQ(log.reasons.back(), NotifyReason::Successful);
}

TEST_F(MediaContract, BareNameResolvesAgainstTheCurrentDirectory) {
    // A file literally named "-" must be read as a file, never as standard
    // input; and a bare name opens from the current directory.
    const QString dir = ScratchDir();
    WriteFile(QFile::encodeName(dir + QStringLiteral("/-")), ReadFile(Fixture(QStringLiteral("tone.wav"))));
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    player.SetFileName(QStringLiteral("-"));
    EXPECT_NO_THROW(player.Open());
    player.Play();
    EXPECT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    EXPECT_EQ(log.At(0), NotifyReason::Successful);
    QDir::setCurrent(saved);
}

} // namespace

namespace {

QString Tone(const QString& dir, const QString& name, const char* format, double seconds = 0.4) {
    const QString path = dir + QLatin1Char('/') + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                        QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)} +
                                               QString::fromLatin1(format).split(QLatin1Char(' ')) + QStringList{path});
    EXPECT_TRUE(ffmpeg.waitForFinished(20000));
    EXPECT_EQ(ffmpeg.exitCode(), 0);
    return path;
}

// A 16-bit stereo WAV of `frames` frames of a 440 Hz tone (none: a header
// and nothing else).
QString ShortWav(const QString& dir, const QString& name, int frames) {
    const QString path = dir + QLatin1Char('/') + name;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        for (int channel = 0; channel < 2; ++channel) data.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto le = [](QByteArray& out, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
    };
    QByteArray wav = "RIFF";
    le(wav, 36 + quint32(data.size()), 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 2, 2);
    le(wav, 44100, 4);
    le(wav, 44100 * 4, 4);
    le(wav, 4, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, quint32(data.size()), 4);
    WriteFile(QFile::encodeName(path), wav + data);
    return path;
}

} // namespace

TEST_F(MediaContract, ShortEntriesJoinedEachEndOnceInOrder) {
    // Entries shorter than the sound libmpv decodes ahead, down to one frame
    // and to none at all, are queued several at a time: each play still
    // ends once, in the order of the run, with a stop in the middle too.
    const QString dir = ScratchDir();
    QStringList files;
    for (int i = 0; i < 4; ++i) files << ShortWav(dir, QStringLiteral("a%1.wav").arg(i), 4410);
    files << ShortWav(dir, QStringLiteral("frame.wav"), 1) << ShortWav(dir, QStringLiteral("empty.wav"), 0)
          << ShortWav(dir, QStringLiteral("b.wav"), 882) << Tone(dir, "c.mp3", "-ar 44100 -ac 2", 0.1)
          << Fixture(QStringLiteral("song.mid")) << ShortWav(dir, QStringLiteral("d.wav"), 882)
          << ShortWav(dir, QStringLiteral("e.wav"), 11025);
    for (const int stopAt : {-1, 2, 5}) {
        SCOPED_TRACE(stopAt);
        QStringList ended;
        const Reasons reasons = RunChain(
            player, files, 20000,
            [&](int at) {
                if (at == stopAt) QTimer::singleShot(30, &player, [&] { player.Stop(); });
            },
            &ended);
        ASSERT_EQ(reasons.size(), std::size_t(files.size()));
        EXPECT_EQ(ended, files);
        // The stop lands on the play running 30 ms after entry `stopAt`
        // began: that one, or a later one when the entries are that short.
        const auto aborted = std::find(reasons.begin(), reasons.end(), NotifyReason::Aborted);
        if (stopAt >= 0) {
            ASSERT_NE(aborted, reasons.end());
            EXPECT_GE(aborted - reasons.begin(), stopAt);
        }
        EXPECT_EQ(std::count(reasons.begin(), reasons.end(), NotifyReason::Successful),
                  std::ptrdiff_t(files.size()) - (stopAt >= 0 ? 1 : 0))
            << ::testing::PrintToString(reasons);
    }
}

TEST_F(MediaContract, ShortEntriesFollowTheListAsItChangesMidChain) {
    // The owner's list changes under a chain of short entries (another
    // folder opened during a run): the files prepared from the old list
    // are dropped, and the run goes on by position in the new one.
    const QString dir = ScratchDir();
    QStringList before, after;
    for (int i = 0; i < 6; ++i) {
        before << ShortWav(dir, QStringLiteral("old%1.wav").arg(i), 4410);
        after << ShortWav(dir, QStringLiteral("new%1.wav").arg(i), 4410);
    }
    struct Change {
        int at;       // the entry whose start triggers the change
        int delayMs;  // how long after that start: by then later ones are queued
    };
    for (const Change change : {Change{0, 40}, Change{2, 0}, Change{3, 60}}) {
        SCOPED_TRACE(testing::Message() << change.at << " + " << change.delayMs << " ms");
        QStringList list = before;
        QStringList ended;
        int playing = 0;   // the entry started last
        int changed = -1;  // the entry playing when the list changed
        const Reasons reasons = RunChain(
            player, list, 20000,
            [&](int at) {
                playing = at;
                if (at != change.at) return;
                QTimer::singleShot(change.delayMs, &player, [&] {
                    changed = playing;
                    list = after;
                });
            },
            &ended);
        ASSERT_GE(changed, change.at);
        EXPECT_EQ(ended, before.mid(0, changed + 1) + after.mid(changed + 1));
        EXPECT_EQ(reasons, Reasons(std::size_t(before.size()), NotifyReason::Successful));
    }
}

TEST_F(MediaContract, BadEntryAmongShortOnesHaltsTheChainThere) {
    // A file that cannot be played, prepared behind short ones, is never
    // skipped: the plays before it end, then its own open fails.
    const QString dir = ScratchDir();
    QStringList files;
    for (int i = 0; i < 3; ++i) files << ShortWav(dir, QStringLiteral("a%1.wav").arg(i), 4410);
    const QString bad = dir + QStringLiteral("/bad.wav");
    WriteFile(QFile::encodeName(bad), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk", 24));
    files << bad << ShortWav(dir, QStringLiteral("after.wav"), 4410);
    int halted = -1;
    QStringList ended;
    const Reasons reasons = RunChain(player, files, 20000, {}, &ended, &halted);
    EXPECT_EQ(halted, 3);
    EXPECT_EQ(reasons, Reasons(3, NotifyReason::Successful));
    EXPECT_EQ(ended, files.mid(0, 3));
}

TEST_F(MediaContract, JoinedPlaysEachEndOnceAcrossRateAndChannelChanges) {
    // libmpv's gapless mode has hung on a change of sample rate in some
    // versions: every play of such a chain must still end, once, in order.
    const QString dir = ScratchDir();
    const QStringList files = {
        Tone(dir, "a.wav", "-ar 44100 -ac 2"), Tone(dir, "b.wav", "-ar 48000 -ac 2"),
        Tone(dir, "c.wav", "-ar 8000 -ac 1"),  Tone(dir, "d.mp3", "-ar 44100 -ac 2"),
        Fixture(QStringLiteral("song.mid")),   Tone(dir, "e.wav", "-ar 22050 -ac 1"),
    };
    const Reasons reasons = RunChain(player, files, 20000);
    EXPECT_EQ(reasons, Reasons(std::size_t(files.size()), NotifyReason::Successful));
}

TEST_F(MediaContract, StopOrCloseNearAJoinEndsEachPlayOnceAndDropsWhatWasPrepared) {
    // Rapid calls around the moment a prepared file takes over: the run
    // stops (or the owner opens something else) in the last moments of a
    // play; every play still ends in exactly one notification.
    const QString dir = ScratchDir();
    const QStringList files = {Tone(dir, "a.wav", "-ar 44100 -ac 2"), Tone(dir, "b.wav", "-ar 44100 -ac 2"),
                               Tone(dir, "c.wav", "-ar 44100 -ac 2")};
    for (const int delayMs : {300, 350, 380, 395}) {
        SCOPED_TRACE(delayMs);
        int started = 0;
        const Reasons reasons = RunChain(player, files, 8000, [&](int at) {
            ++started;
            if (at == 0) QTimer::singleShot(delayMs, &player, [&] { player.Stop(); });
        });
        // The stop ends the first play (Aborted); its notification starts the
        // second, and the chain runs on from there.
        ASSERT_EQ(int(reasons.size()), started);
        EXPECT_EQ(reasons.front(), NotifyReason::Aborted);
        for (std::size_t i = 1; i < reasons.size(); ++i) EXPECT_EQ(reasons[i], NotifyReason::Successful);
    }
}

TEST_F(MediaContract, VideoEntriesJoinedWithAudioEachEndOnceInOrderWithTheirPictureSize) {
    // Audio→video, video→audio and video→video joins, pictures of
    // different sizes (the Video-CD one with its pixel aspect): every play
    // ends once, in order, and each video entry, taken over at its join,
    // gives its own natural size as the display rectangle, as an open does.
    player.SetDisplay(&panel);
    struct Step {
        const char* file;
        TRect rect;
    };
    const Step steps[] = {{"tone.wav", {}},          {"clip.avi", {0, 0, 320, 240}},  {"tone.mp3", {}},
                          {"vcd.dat", {0, 0, 352, 262}}, {"clip.mpeg", {0, 0, 352, 288}}, {"clip.avi", {0, 0, 320, 240}},
                          {"tone.wav", {}}};
    QStringList files;
    for (const Step& step : steps) files << Fixture(QString::fromLatin1(step.file));
    std::vector<TRect> rects;
    QStringList ended;
    const Reasons reasons =
        RunChain(player, files, 20000, [&](int) { rects.push_back(player.DisplayRect()); }, &ended);
    EXPECT_EQ(reasons, Reasons(std::size(steps), NotifyReason::Successful));
    EXPECT_EQ(ended, files);
    ASSERT_EQ(rects.size(), std::size(steps));
    for (std::size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i], steps[i].rect) << steps[i].file;
}

TEST_F(MediaContract, StopSkipOrListChangeNearAVideoJoinEndsEachPlayOnceAndDropsWhatWasPrepared) {
    // In the last moments of the entry before a video join, or of a video
    // entry before an audio one: a stop ends the run (nothing follows), a
    // skip opens the next entry anew, and a list that changes makes the run
    // go to the entry the owner names now. Every play ends exactly once;
    // what was prepared for the old answer never ends a play of its own.
    player.SetDisplay(&panel);
    enum class Act { Stop, Skip, Change };
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        Act act;
    };
    const Case cases[] = {
        {"audio→video, stop", "tone.wav", "clip.avi", Act::Stop},
        {"audio→video, skip", "tone.wav", "clip.avi", Act::Skip},
        {"audio→video, list changes", "tone.wav", "clip.avi", Act::Change},
        {"video→audio, stop", "clip.avi", "tone.wav", Act::Stop},
        {"video→audio, skip", "clip.avi", "tone.wav", Act::Skip},
        {"video→video, list changes", "clip.avi", "clip.mpeg", Act::Change},
    };
    const QString replacement = Fixture(QStringLiteral("tone.mp3"));
    for (const Case& c : cases) {
        for (const int delayMs : {420, 470, 495}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << delayMs << " ms");
            const QStringList files = {Fixture(QString::fromLatin1(c.first)), Fixture(QString::fromLatin1(c.second))};
            bool changed = false;
            bool stopped = false;
            auto entry = [&](int at) { return at == 1 && changed ? replacement : files[at]; };
            int at = 0;
            Reasons reasons;
            QStringList opened;
            player.SetFollowing([&](int ahead) { return at + ahead < files.size() ? entry(at + ahead) : QString(); });
            auto start = [&] {
                player.SetFileName(entry(at));
                player.Open();
                opened << player.FileName();
                player.Play();
            };
            QObject context;
            QObject::connect(&player, &TMediaPlayer::Notify, &context, [&](NotifyReason reason) {
                reasons.push_back(reason);
                if (!stopped && ++at < files.size()) start();
            });
            start();
            QTimer::singleShot(delayMs, &context, [&] {
                if (at != 0) return;  // the join came first: nothing near it to test
                switch (c.act) {
                case Act::Stop:
                    stopped = true;
                    player.Stop();
                    player.Close();
                    break;
                case Act::Skip:
                    player.Stop();
                    break;
                case Act::Change:
                    changed = true;
                    break;
                }
            });
            QElapsedTimer clock;
            clock.start();
            while (reasons.size() < 2 && !(stopped && reasons.size() == 1) && clock.elapsed() < kEndTimeoutMs)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // Nothing more may follow.
            const qint64 settle = clock.elapsed() + 800;
            while (clock.elapsed() < settle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            player.SetFollowing({});
            player.Close();

            EXPECT_EQ(reasons.size(), stopped ? 1u : 2u);
            EXPECT_EQ(reasons.size(), std::size_t(opened.size())) << "one notification per play";
            if (stopped) {
                EXPECT_EQ(reasons.front(), NotifyReason::Aborted);
            } else if (changed && opened.size() == 2) {
                EXPECT_EQ(opened[1], replacement) << "the entry named now plays, not the one prepared";
            }
            if (c.act == Act::Skip && !reasons.empty() && reasons.front() == NotifyReason::Aborted) {
                EXPECT_EQ(opened.value(1), files[1]);
            }
            if (reasons.size() == 2) {
                EXPECT_EQ(reasons.back(), NotifyReason::Successful);
            }
        }
    }
}

namespace {

// Runs the event loop until `done` holds, at most `ms`. For state that libmpv's
// threads change without telling the window thread (a stream closing).
bool Eventually(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

bool SoundFontLoaded() { return MidiSynth::SoundFontsLoaded() == 1; }
bool NoSoundFont() { return MidiSynth::SoundFontsLoaded() == 0; }

} // namespace

TEST_F(MediaContract, SoundFontIsHeldOnlyWhileARunMayPlayMidi) {
    ASSERT_TRUE(NoSoundFont());

    // A run without MIDI never loads it, not even in the background.
    player.RunStarts(false);
    OpenFixture(QStringLiteral("tone.wav"));
    player.Play();
    ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    player.Close();
    player.RunEnded();
    EXPECT_TRUE(NoSoundFont());

    // A run that holds MIDI loads it from its start, before any MIDI entry
    // opens; the song plays to its end, and the run's end frees it.
    player.RunStarts(true);
    EXPECT_TRUE(Eventually(SoundFontLoaded, 10000));
    OpenFixture(QStringLiteral("song.mid"));
    player.Play();
    ASSERT_TRUE(log.WaitFor(2, kEndTimeoutMs));
    EXPECT_EQ(log.reasons.back(), NotifyReason::Successful);
    player.Close();
    player.RunEnded();
    EXPECT_TRUE(Eventually(NoSoundFont, 5000)) << "freed once the run has ended";

    // A MIDI file opened outside any run loads it again; a run that ends
    // while its song still sounds leaves that song to finish, and the
    // soundfont goes once the song's stream has closed.
    OpenFixture(QStringLiteral("song.mid"));
    EXPECT_TRUE(SoundFontLoaded());
    player.Play();
    player.RunEnded();
    ASSERT_TRUE(log.WaitFor(3, kEndTimeoutMs));
    EXPECT_EQ(log.reasons.back(), NotifyReason::Successful);
    player.Close();
    EXPECT_TRUE(Eventually(NoSoundFont, 5000));

    // A run that ends while the soundfont is still loading drops it as the
    // load finishes.
    player.RunStarts(true);
    player.RunEnded();
    player.RunStarts(false);
    OpenFixture(QStringLiteral("tone.wav"));
    player.Close();
    EXPECT_TRUE(Eventually(NoSoundFont, 10000));
}

TEST_F(MediaContract, EntryBeforeAFollowerThatCannotBePlayedEndsOnlyAfterItsSound) {
    // The entry after a good one cannot be played, in each of the ways a
    // file can fail once it is prepared behind the running play: the
    // running play's end (and so the open that fails, and its message)
    // comes when its sound has run out, as it does before a good entry,
    // never while it still sounds (libmpv flushes its output when it closes
    // a file that failed to load).
    player.SetDisplay(&panel);
    const QString dir = ScratchDir();
    QByteArray noise(64 * 1024, '\0');
    quint32 seed = 12345;
    for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 16);
    WriteFile(QFile::encodeName(dir + QStringLiteral("/noise.mp3")), noise);
    WriteFile(QFile::encodeName(dir + QStringLiteral("/empty.wav")), QByteArray());
    WriteFile(QFile::encodeName(dir + QStringLiteral("/list.mp3")),
              "#EXTM3U\n" + QFile::encodeName(Fixture(QStringLiteral("tone.wav"))) + "\n");
    QDir(dir).mkdir(QStringLiteral("folder.wav"));
    struct Follower {
        const char* name;
        QString path;
    };
    const Follower followers[] = {
        {"damaged", dir + QStringLiteral("/noise.mp3")},
        {"empty", dir + QStringLiteral("/empty.wav")},
        {"a playlist", dir + QStringLiteral("/list.mp3")},
        {"a directory", dir + QStringLiteral("/folder.wav")},
        {"missing", dir + QStringLiteral("/gone.wav")},
    };
    // The good entries and how long each sounds: the sampled ones 0.5 s
    // (the MP3's encoder delay and padding cut); the song's notes ring on
    // past its last event, so its yardstick is its end before a good entry
    // (the earlier of two, since a busy machine reports an end late, never
    // early).
    const std::pair<const char*, double> goods[] = {
        {"tone.wav", 0.5}, {"tone.mp3", 0.5}, {"clip.avi", 0.5}, {"song.mid", 0.0}};
    for (const auto& [good, seconds] : goods) {
        auto run = [&](const QString& next, int* halted) {
            QElapsedTimer clock;
            qint64 endedAfter = -1;
            const Reasons reasons = RunChain(
                player, {Fixture(QString::fromLatin1(good)), next}, 8000,
                [&](int at) {
                    if (at == 0) clock.start();
                },
                nullptr, halted,
                [&](int at) {
                    if (at == 0) endedAfter = clock.elapsed();
                });
            return std::pair(reasons, endedAfter);
        };
        qint64 sounds = qint64(1000 * seconds);
        if (sounds == 0) {
            for (int i = 0; i < 2; ++i) {
                const auto [reasons, endedAfter] = run(Fixture(QStringLiteral("tone.wav")), nullptr);
                EXPECT_EQ(reasons, Reasons(2, NotifyReason::Successful)) << good;
                sounds = sounds == 0 ? endedAfter : std::min(sounds, endedAfter);
            }
        }
        for (const Follower& follower : followers) {
            SCOPED_TRACE(testing::Message() << good << " then " << follower.name);
            int halted = -1;
            const auto [reasons, endedAfter] = run(follower.path, &halted);
            EXPECT_EQ(reasons, Reasons{NotifyReason::Successful});
            EXPECT_EQ(halted, 1);
            // The fault cut 130-250 ms; the margin is for a busy machine. (How
            // soon after the sound the end comes is judged on the recording
            // by e2e_failed_follower.)
            EXPECT_GE(endedAfter, sounds - 20) << "ms after the play started";
        }
    }
}
// Bad input never crashes or hangs the player: a file fails at open, or it
// plays and ends in exactly one notification. And a media file opens nothing
// but itself: disguised playlists and references must fail without their
// targets ever being opened (watched with inotify).

#include "MediaFixtures.h"

#include "Exception.h"
#include "FileNames.h"
#include "MpvPlayer.h"
#include "StallWatchdog.h"
#include "TMediaPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A play that opened must end within the no-progress bound and some slack.
constexpr int kEndTimeoutMs = int(StallWatchdog::kStallTimeout.count()) + 5000;

QByteArray Path(const QString& dir, const QByteArray& name) { return EncodeFileName(dir) + '/' + name; }

QByteArray RandomBytes(int size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
}

// A Standard MIDI File wrapped as Windows saves MIDI: a RIFF "RMID" form
// whose "data" chunk holds the file.
QByteArray Rmid(const QByteArray& smf) {
    auto le32 = [](std::uint32_t v) {
        const char bytes[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    QByteArray data = "data" + le32(std::uint32_t(smf.size())) + smf;
    if (smf.size() % 2) data += '\0';
    return "RIFF" + le32(std::uint32_t(4 + data.size())) + "RMID" + data;
}

// How many descriptors this process has open.
int OpenDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

enum class Expect { Fail, FailOrEnd, Play };

struct BadCase {
    QByteArray name;  // file name inside the scratch directory
    std::function<void(const QByteArray& path)> make;
    Expect expect;
};

class BadInput : public ::testing::Test {
protected:
    // Opens `path`; when that works, plays it and requires exactly one
    // notification. Returns whether the open succeeded.
    bool OpenAndMaybePlay(const QByteArray& path, QString* error = nullptr) {
        player.SetFileName(DecodeFileName(path));
        try {
            player.Open();
        } catch (const Exception& e) {
            EXPECT_FALSE(player.IsOpen());
            EXPECT_FALSE(e.Message().isEmpty());
            if (error) *error = e.Message();
            return false;
        }
        log.reasons.clear();
        player.Play();
        EXPECT_TRUE(log.WaitFor(1, kEndTimeoutMs)) << "the play never ended";
        EXPECT_FALSE(log.WaitFor(2, 300)) << "more than one notification";
        player.Close();
        return true;
    }

    TMediaPlayer player;
    NotifyLog log{player};
};

TEST_F(BadInput, EachFailsAtOpenOrEndsCleanly) {
    const QString dir = ScratchDir();
    const QByteArray wav = ReadFile(Fixture(QStringLiteral("tone.wav")));
    const QByteArray avi = ReadFile(Fixture(QStringLiteral("clip.avi")));
    const QByteArray mpg = ReadFile(Fixture(QStringLiteral("clip.mpg")));
    const QByteArray mp3 = ReadFile(Fixture(QStringLiteral("tone.mp3")));
    const QByteArray dat = ReadFile(Fixture(QStringLiteral("vcd.dat")));
    const QByteArray mid = ReadFile(Fixture(QStringLiteral("song.mid")));
    auto content = [](const QByteArray& bytes) { return [bytes](const QByteArray& path) { WriteFile(path, bytes); }; };

    std::vector<BadCase> cases;
    const char* extensions[] = {"wav", "mp3", "avi", "mpg", "mpeg", "dat", "mid"};
    unsigned seed = 1;
    for (const char* ext : extensions) {
        cases.push_back({QByteArray("empty.") + ext, content({}), Expect::Fail});
        cases.push_back({QByteArray("random.") + ext, content(RandomBytes(4096, seed++)), Expect::FailOrEnd});
    }
    const BadCase more[] = {
        {"cut.wav", content(wav.left(2000)), Expect::FailOrEnd},
        {"cut-header.wav", content(wav.left(30)), Expect::Fail},
        {"cut.avi", content(avi.left(avi.size() / 2)), Expect::FailOrEnd},
        {"cut.mpg", content(mpg.left(10000)), Expect::FailOrEnd},
        {"cut.mp3", content(mp3.left(600)), Expect::FailOrEnd},
        {"cut.dat", content(dat.left(44 + 3 * 2352 + 100)), Expect::FailOrEnd},
        {"cut.mid", content(mid.left(mid.size() - 3)), Expect::Fail},
        {"garbage.mid", content("MThd" + RandomBytes(200, 99)), Expect::Fail},
        {"bad-track-length.mid",
         content(mid.left(18) + QByteArray("\x7f\xff\xff\xff", 4) + mid.mid(22)), Expect::Fail},
        {"bad-header-length.mid", content(QByteArray("MThd\x00\x00\x00\x02\x00\x00", 10) + mid.mid(14)), Expect::Fail},
        {"wave-inside.mid", content(wav), Expect::Fail},
        {"windows.mid", content(Rmid(mid)), Expect::Play},
        {"rmid-cut.mid", content(Rmid(mid).left(30)), Expect::Fail},
        {"rmid-without-data.mid", content(QByteArray("RIFF\x04\0\0\0RMID", 12)), Expect::Fail},
        {"midi-inside.mp3", content(mid), Expect::FailOrEnd},
        {"missing.mp3", [](const QByteArray&) {}, Expect::Fail},
        {"fifo.mp3", [](const QByteArray& path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, Expect::Fail},
        {"fifo.mid", [](const QByteArray& path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, Expect::Fail},
        {"directory.mp3",
         [&](const QByteArray& path) {
             ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
             WriteFile(path + "/tone.wav", wav);
         },
         Expect::Fail},
        {"zero.wav", [](const QByteArray& path) { ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0); }, Expect::Fail},
        {"null.mid", [](const QByteArray& path) { ASSERT_EQ(::symlink("/dev/null", path.constData()), 0); }, Expect::Fail},
        {"dangling.avi", [](const QByteArray& path) { ASSERT_EQ(::symlink("nowhere.avi", path.constData()), 0); }, Expect::Fail},
        // Odd names of good files play.
        {"-", content(wav), Expect::Play},
        {"-leading dash and  spaces.wav", content(wav), Expect::Play},
        {"raw \xff\xfe bytes \x81.wav", content(wav), Expect::Play},
        {"line\nbreak.MID", content(mid), Expect::Play},
        {"quote's \"and\" comma,=.mp3", content(mp3), Expect::Play},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    if (::geteuid() != 0) {
        // Permissions mean nothing to root, so this case only runs for others.
        cases.push_back({"unreadable.wav",
                         [&](const QByteArray& path) {
                             WriteFile(path, wav);
                             ::chmod(path.constData(), 0);
                         },
                         Expect::Fail});
    }

    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QByteArray path = Path(dir, c.name);
        c.make(path);
        QElapsedTimer clock;
        clock.start();
        QString error;
        const bool opened = OpenAndMaybePlay(path, &error);
        switch (c.expect) {
        case Expect::Fail:
            EXPECT_FALSE(opened);
            // Fails by itself, not by running into the open bound.
            EXPECT_LT(clock.elapsed(), 2000) << error.toStdString();
            break;
        case Expect::Play:
            EXPECT_TRUE(opened) << error.toStdString();
            EXPECT_EQ(log.At(0), NotifyReason::Successful);
            break;
        case Expect::FailOrEnd:
            break;
        }
    }
}

// Watches one file for being opened or read.
class OpenWatch {
public:
    explicit OpenWatch(const QByteArray& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, path.constData(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    bool Touched() const {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        return n > 0;
    }

private:
    int fd_ = -1;
};

struct Disguise {
    const char* name;
    QByteArray text;  // "@" stands for the target's path
};

TEST_F(BadInput, RefusedFilesLeaveNoDescriptorOpen) {
    // The file check opens a path before it knows what it is: a FIFO, a
    // directory or a device must be refused without keeping that descriptor.
    const QString dir = ScratchDir();
    const QByteArray fifo = Path(dir, "fifo.mp3");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray midiFifo = Path(dir, "fifo.mid");
    ASSERT_EQ(::mkfifo(midiFifo.constData(), 0600), 0);
    const QByteArray directory = Path(dir, "directory.wav");
    ASSERT_EQ(::mkdir(directory.constData(), 0700), 0);
    const QByteArray device = Path(dir, "zero.mid");
    ASSERT_EQ(::symlink("/dev/zero", device.constData()), 0);
    // Warm up: the media libraries keep descriptors of their own.
    EXPECT_TRUE(OpenAndMaybePlay(EncodeFileName(Fixture(QStringLiteral("tone.wav")))));
    EXPECT_TRUE(OpenAndMaybePlay(EncodeFileName(Fixture(QStringLiteral("song.mid")))));
    const int before = OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
        for (const QByteArray& path : {fifo, midiFifo, directory, device}) EXPECT_FALSE(OpenAndMaybePlay(path));
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(BadInput, DisguisedReferencesNeverOpenTheirTargets) {
    const QString dir = ScratchDir();
    const QByteArray target = Path(dir, "target.wav");
    WriteFile(target, ReadFile(Fixture(QStringLiteral("tone.wav"))));

    const Disguise disguises[] = {
        {"m3u.mp3", "#EXTM3U\n#EXTINF:1,tone\n@\n"},
        {"m3u-relative.mp3", "#EXTM3U\ntarget.wav\n"},
        {"plain-list.mp3", "@\n"},
        {"file-url.mp3", "file://@\n"},
        {"pls.mp3", "[playlist]\nNumberOfEntries=1\nFile1=@\nTitle1=tone\n"},
        {"edl.mpg", "# mpv EDL v0\n@,0,0.5\n"},
        {"edl-url.mpg", "edl://@,0,0.5\n"},
        {"cue.mp3", "FILE \"@\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
        {"cue-relative.mpg", "FILE \"target.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
        {"ffconcat.mpg", "ffconcat version 1.0\nfile '@'\n"},
        {"ffconcat-relative.mp3", "ffconcat version 1.0\nfile 'target.wav'\n"},
        {"hls.mp3", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n@\n#EXT-X-ENDLIST\n"},
        {"hls-relative.mpg", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\ntarget.wav\n#EXT-X-ENDLIST\n"},
        {"sdp.mp3", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n"},
    };
    for (const Disguise& d : disguises) {
        SCOPED_TRACE(d.name);
        QByteArray text = d.text;
        text.replace('@', target);
        const QByteArray path = Path(dir, d.name);
        WriteFile(path, text);
        OpenWatch watch(target);
        QString error;
        EXPECT_FALSE(OpenAndMaybePlay(path, &error)) << "a reference was followed";
        EXPECT_FALSE(watch.Touched()) << "the target was opened";
    }

    // An archive named like media, holding a file that would play.
    const QByteArray zip = Path(dir, "archive.mp3");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'tone.wav')"),
                  QString::fromLocal8Bit(zip), QString::fromLocal8Bit(target)});
    ASSERT_TRUE(python.waitForFinished(10000));
    ASSERT_EQ(python.exitCode(), 0);
    EXPECT_FALSE(OpenAndMaybePlay(zip)) << "an archive was entered";
}

// The bounds of the libmpv core itself, below the devices' own checks.
class PlayerBounds : public ::testing::Test {
protected:
    MpvPlayer player;
    Reasons ends;
    PlayerBounds() {
        player.ended = [this](NotifyReason r) { ends.push_back(r); };
    }
    bool WaitForEnd(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (ends.empty() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return !ends.empty();
    }
};

TEST_F(PlayerBounds, AnOpenThatBlocksIsCancelledAtTheBound) {
    const QByteArray fifo = Path(ScratchDir(), "fifo.mp3");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    player.SetOpenTimeout(std::chrono::milliseconds(800));
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(player.Open(EngineSource{fifo, {}, {}, {}}, this), Exception);
    EXPECT_GE(clock.elapsed(), 800);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(player.IsOpenBy(this));

    // The core is not stuck: the next file opens and plays.
    player.Open(EngineSource{EncodeFileName(Fixture(QStringLiteral("tone.wav"))), {}, {}, {}}, this);
    player.Play();
    ASSERT_TRUE(WaitForEnd(8000));
    EXPECT_EQ(ends, Reasons{NotifyReason::Successful});
}

TEST_F(PlayerBounds, APlayWithoutProgressEndsAsAFailure) {
    // The file turns into a FIFO after it was opened: the next play's load
    // blocks, and the watchdog ends that play.
    const QByteArray path = Path(ScratchDir(), "becomes-fifo.wav");
    WriteFile(path, ReadFile(Fixture(QStringLiteral("tone.wav"))));
    player.SetStallTimeout(std::chrono::milliseconds(1000));
    player.Open(EngineSource{path, {}, {}, {}}, this);
    player.Play();
    player.Stop();
    ASSERT_EQ(::unlink(path.constData()), 0);
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    player.Play();
    ASSERT_TRUE(WaitForEnd(8000));
    EXPECT_EQ(ends, Reasons{NotifyReason::Failure});
    EXPECT_GE(clock.elapsed(), 1000);

    // Stop and Close after that are quiet, and a later file plays.
    player.Stop();
    player.Open(EngineSource{EncodeFileName(Fixture(QStringLiteral("tone.wav"))), {}, {}, {}}, this);
    player.Play();
    ends.clear();
    ASSERT_TRUE(WaitForEnd(8000));
    EXPECT_EQ(ends, Reasons{NotifyReason::Successful});
}

} // namespace

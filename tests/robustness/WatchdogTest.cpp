// A play that stops making progress must still end in its notification, or
// a run would wait on it for ever.
//
// The stalled play: a video whose second frame is due an hour after its
// first. The file is valid and opens at once; the picture then stands still
// and the play position does not move, exactly as when an audio output stops
// consuming or a read blocks. (A FIFO cannot be used: the devices refuse
// anything but a regular file before the library sees it, see
// ChangingFilesTest.)

#include "EngineDevice.h"
#include "MpvPlayer.h"
#include "StallWatchdog.h"
#include "WindowHarness.h"
#include "TMediaPlayer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

namespace robustness {
namespace {

// Runs ffmpeg with the given input and output options, writing NAME in DIR;
// the path, or "" when ffmpeg fails.
QString Ffmpeg(const QString& dir, const QString& name, const QByteArray& arguments) {
    const QString path = dir + QLatin1Char('/') + name;
    const QByteArray command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + EncodeFileName(path) + "'";
    return std::system(command.constData()) == 0 ? path : QString();
}

QString MakeStalledVideo(const QString& dir, const QString& name) {
    return Ffmpeg(dir, name,
                  "-f lavfi -i color=c=red:size=64x48:rate=1 -frames:v 2 "
                  "-vf \"setpts='if(eq(N,0),0,3600/TB)'\" -fps_mode passthrough -c:v mpeg4 -f matroska");
}

QString MakeTone(const QString& dir, const QString& name) {
    return Ffmpeg(dir, name, "-f lavfi -i sine=frequency=440:duration=0.3");
}

// The libmpv device alone, with the stall bound shortened.
class ShortStallProvider : public DeviceProvider {
public:
    explicit ShortStallProvider(std::chrono::milliseconds stall) {
        player_.SetStallTimeout(stall);
        device_ = std::make_unique<EngineDevice>(&player_, CreateSampledPreparer());
    }
    MediaDevice* DeviceFor(MediaKinds::Device) override { return device_.get(); }

private:
    MpvPlayer player_;
    std::unique_ptr<EngineDevice> device_;
};

// The stalling video, ready to open in a player on that device, with every
// notification recorded.
struct StalledPlay {
    explicit StalledPlay(std::chrono::milliseconds stall)
        : video(MakeStalledVideo(dir.path(), QStringLiteral("stall.avi"))) {
        player.SetDisplay(&panel);
        player.SetDeviceProvider(std::make_unique<ShortStallProvider>(stall));
        QObject::connect(&player, &TMediaPlayer::Notify, [this](NotifyReason r) { reasons << r; });
        player.SetFileName(video);
    }

    QTemporaryDir dir;
    QString video;
    QWidget panel;
    TMediaPlayer player;
    QList<NotifyReason> reasons;
};

TEST(Watchdog, AStalledPlayEndsInAFailureNotificationAfterTheStallBound) {
    StalledPlay s(std::chrono::milliseconds(1500));
    ASSERT_FALSE(s.video.isEmpty());
    TMediaPlayer& player = s.player;
    QList<NotifyReason>& reasons = s.reasons;

    ASSERT_NO_THROW(player.Open());
    EXPECT_EQ(player.DisplayRect(), (TRect{0, 0, 64, 48})) << "a valid file: it opens";
    QElapsedTimer clock;
    clock.start();
    player.Play();
    Pump pump;
    ASSERT_TRUE(pump.Until([&] { return !reasons.isEmpty(); }, 15000)) << "the stalled play never ended";
    EXPECT_THAT(reasons, ::testing::ElementsAre(NotifyReason::Failure));
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_LT(pump.Longest(), 1000) << "the watchdog never blocks the window thread";

    // The file stays open and plays (and stalls) again.
    reasons.clear();
    player.Play();
    ASSERT_TRUE(pump.Until([&] { return !reasons.isEmpty(); }, 15000));
    EXPECT_THAT(reasons, ::testing::ElementsAre(NotifyReason::Failure));
}

TEST(Watchdog, StoppingAStalledPlayIsAnOrdinaryStop) {
    StalledPlay s(std::chrono::milliseconds(1000));
    ASSERT_FALSE(s.video.isEmpty());
    TMediaPlayer& player = s.player;
    QList<NotifyReason>& reasons = s.reasons;
    player.Open();
    player.Play();
    Pump pump;
    pump.For(300);
    player.Stop();
    ASSERT_TRUE(pump.Until([&] { return !reasons.isEmpty(); }, 5000));
    // Exactly one notification: the stop's, never a second one from the
    // watchdog afterwards.
    pump.For(2000);
    EXPECT_THAT(reasons, ::testing::ElementsAre(NotifyReason::Aborted));
}

// The program as it is: the default devices and their 10 s bound. A folder
// run over a stalling video goes on by itself to the next entry and ends.
TEST(Watchdog, AFolderRunMovesOnPastAStalledPlayByItself) {
    QTemporaryDir dir;
    ASSERT_FALSE(MakeStalledVideo(dir.path(), QStringLiteral("1-stall.avi")).isEmpty());
    ASSERT_FALSE(MakeTone(dir.path(), QStringLiteral("2-tone.wav")).isEmpty());

    RealWindows w;
    QStringList files;
    w.notes.onMessage = [&](const QString&) { files << w.form1->MediaPlayer1->FileName(); };
    w.OpenFresh(dir.path());
    ASSERT_EQ(w.Listed(), (QStringList{"1-stall.avi", "2-tone.wav"}));
    QElapsedTimer clock;
    clock.start();
    w.form1->Button4->click();
    ASSERT_TRUE(w.form1->FolderRunning);
    EXPECT_TRUE(w.form2->isVisible());
    ASSERT_TRUE(w.pump.Until([&] { return !w.notes.messages.isEmpty(); }, 30000)) << "the run never ended";
    EXPECT_THAT(w.notes.messages, ::testing::ElementsAre(kFinished));
    EXPECT_THAT(files, ::testing::ElementsAre("2-tone.wav"));
    EXPECT_THAT(w.notes.errors, ::testing::IsEmpty());
    EXPECT_GE(clock.elapsed(), StallWatchdog::kStallTimeout.count());
    EXPECT_LT(clock.elapsed(), StallWatchdog::kStallTimeout.count() + 8000);
    EXPECT_LT(w.pump.Longest(), 2000);
    EXPECT_EQ(ControlMismatch(*w.form1, State::Idle), "");
}

} // namespace
} // namespace robustness

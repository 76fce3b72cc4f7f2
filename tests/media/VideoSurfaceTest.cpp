// The picture: drawn by the software renderer into a child widget of the
// display panel, placed and stretched by the display rectangle, hidden for
// files without video, and safe when the panel goes first.

#include "MediaFixtures.h"

#include "TMediaPlayer.h"
#include "VideoSurface.h"

#include <QBackingStore>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

constexpr int kEndTimeoutMs = 8000;

VideoSurface* SurfaceOf(QWidget& panel) { return panel.findChild<VideoSurface*>(); }

// Share of pixels that are clearly not black.
double LitShare(const QImage& image) {
    if (image.isNull()) return 0.0;
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 60) ++lit;
        }
    }
    return double(lit) / (double(image.width()) * image.height());
}

class VideoSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = new QWidget;
        panel->resize(800, 600);
        panel->show();
        player.SetDisplay(panel);
    }
    void TearDown() override { delete panel.data(); }

    void Open(const char* name) {
        player.SetFileName(Fixture(QString::fromLatin1(name)));
        player.Open();
    }

    QPointer<QWidget> panel;
    TMediaPlayer player;
    NotifyLog log{player};
};

TEST_F(VideoSurfaceTest, PlayedClipLeavesAPictureInTheSurface) {
    Open("clip.avi");
    VideoSurface* surface = SurfaceOf(*panel);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->geometry(), QRect(0, 0, 320, 240));

    player.Play();
    ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    const QImage shot = surface->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(320, 240));
    // The test pattern is colour bars over most of the frame.
    EXPECT_GT(LitShare(shot), 0.5);
    // Painted into a target that keeps alpha (as Wayland's backing store
    // does), the picture is opaque: the renderer leaves each pixel's fourth
    // byte at 0.
    QImage withAlpha(surface->size(), QImage::Format_ARGB32_Premultiplied);
    withAlpha.fill(Qt::transparent);
    surface->render(&withAlpha);
    int transparent = 0;
    for (int y = 0; y < withAlpha.height(); ++y)
        for (int x = 0; x < withAlpha.width(); ++x) transparent += qAlpha(withAlpha.pixel(x, y)) != 255;
    EXPECT_EQ(transparent, 0);
}

TEST_F(VideoSurfaceTest, PictureFillingTheWindowReachesItsPixelsAndOutlivesItsFile) {
    // A picture as wide as its window is rendered straight into the
    // window's backing store. Once its file has ended (the core then holds
    // no frame of it), a full repaint of the window still shows it.
    panel->resize(320, 240);
    Open("clip.avi");
    VideoSurface* surface = SurfaceOf(*panel);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->geometry(), panel->rect());
    auto store = [&] {
        QPaintDevice* device = panel->backingStore() ? panel->backingStore()->paintDevice() : nullptr;
        return device && device->devType() == QInternal::Image ? *static_cast<QImage*>(device) : QImage();
    };
    double litWhilePlaying = 0.0;
    QObject context;
    QTimer::singleShot(300, &context, [&] { litWhilePlaying = LitShare(store()); });
    player.Play();
    ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    EXPECT_GT(litWhilePlaying, 0.5) << "frames reach the window's pixels";
    EXPECT_GT(LitShare(surface->grab().toImage()), 0.5) << "the last picture stays after its file";
    panel->repaint();
    EXPECT_GT(LitShare(store()), 0.5);
}

TEST_F(VideoSurfaceTest, DisplayRectMovesAndStretchesThePicture) {
    Open("clip.mpg");
    player.Play();
    player.SetDisplayRect(TRect{10, 20, 10 + 704, 20 + 480});
    VideoSurface* surface = SurfaceOf(*panel);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->geometry(), QRect(10, 20, 704, 480));
    ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    const QImage shot = surface->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(704, 480));
    EXPECT_GT(LitShare(shot), 0.5) << "the frame is redrawn at the new size";
}

TEST_F(VideoSurfaceTest, HiddenForFilesWithoutVideo) {
    Open("clip.avi");
    ASSERT_NE(SurfaceOf(*panel), nullptr);
    EXPECT_TRUE(SurfaceOf(*panel)->isVisible());
    for (const char* file : {"tone.wav", "tone-cover.mp3", "song.mid"}) {
        SCOPED_TRACE(file);
        Open(file);
        EXPECT_FALSE(SurfaceOf(*panel)->isVisible());
    }
    Open("vcd.dat");
    EXPECT_TRUE(SurfaceOf(*panel)->isVisible());
    player.Close();
    EXPECT_FALSE(SurfaceOf(*panel)->isVisible());
}

TEST_F(VideoSurfaceTest, JoinedEntriesShowTheirOwnPictureAndAudioLeavesNoneBehind) {
    // Entries taken over at their join: a video after audio gets its
    // picture drawn at its own size; an audio entry after video hides the
    // surface and forgets the picture, so a later video never shows the
    // earlier one's last frame.
    const QStringList files = {Fixture(QStringLiteral("tone.wav")), Fixture(QStringLiteral("clip.avi")),
                               Fixture(QStringLiteral("tone.wav")), Fixture(QStringLiteral("clip.mpeg"))};
    struct Seen {
        bool visible = false;
        QRect geometry;
        double lit = 0.0;  // of what the surface paints as the entry starts
    };
    std::vector<Seen> seen;
    double litWhilePlaying = 0.0;  // of the first video, just before its end
    QObject context;
    QObject::connect(&player, &TMediaPlayer::Notify, &context, [&] {
        if (seen.size() == 2) litWhilePlaying = LitShare(SurfaceOf(*panel)->grab().toImage());
    });
    const Reasons reasons = RunChain(player, files, 20000, [&](int) {
        VideoSurface* surface = SurfaceOf(*panel);
        seen.push_back({surface->isVisible(), surface->geometry(), LitShare(surface->grab().toImage())});
    });
    EXPECT_EQ(reasons, Reasons(std::size_t(files.size()), NotifyReason::Successful));
    ASSERT_EQ(seen.size(), std::size_t(files.size()));
    EXPECT_FALSE(seen[0].visible);
    EXPECT_TRUE(seen[1].visible);
    EXPECT_EQ(seen[1].geometry, QRect(0, 0, 320, 240));
    EXPECT_GT(litWhilePlaying, 0.5) << "the joined video's frames are drawn";
    EXPECT_FALSE(seen[2].visible) << "hidden for the audio after it";
    EXPECT_LT(seen[2].lit, 0.1) << "and the picture forgotten";
    EXPECT_TRUE(seen[3].visible);
    EXPECT_EQ(seen[3].geometry, QRect(0, 0, 352, 288));
}

TEST_F(VideoSurfaceTest, PanelDestroyedFirstIsSafe) {
    Open("clip.avi");
    player.Play();
    delete panel.data();  // the other window goes while the clip plays
    ASSERT_TRUE(log.WaitFor(1, kEndTimeoutMs));
    EXPECT_EQ(log.At(0), NotifyReason::Successful) << "frames are still taken without a surface";

    // Without a panel, video still plays; a new panel gets a new surface.
    Open("clip.avi");
    player.Play();
    ASSERT_TRUE(log.WaitFor(2, kEndTimeoutMs));
    panel = new QWidget;
    panel->show();
    player.SetDisplay(panel);
    Open("clip.avi");
    EXPECT_NE(SurfaceOf(*panel), nullptr);
}

TEST_F(VideoSurfaceTest, ClicksOnThePictureReachThePanel) {
    Open("clip.avi");
    EXPECT_TRUE(SurfaceOf(*panel)->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(panel->childAt(5, 5), nullptr) << "the panel itself is under the pointer";
}

} // namespace

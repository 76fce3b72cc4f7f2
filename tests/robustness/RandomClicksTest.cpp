// Random clicks on every control, fast, while runs play real files through
// the real devices. After every step the windows must be in a documented
// state:
//  * at most one run is active and every control matches the table of
//    states for the run that is (captions, enabled states, browsing controls
//    always usable);
//  * the video window is shown only during a run whose current entry has a
//    video extension, and always then;
//  * the only messages are the fixed "cannot be played" and "終了"; the only
//    error is the media player's not-open error, and only for next, previous
//    or a click on the picture while a run is halted on an entry that could
//    not be opened;
//  * the window thread is never held longer than the open bound.
// Afterwards a clean folder run still plays to "終了".
//
// SORVANTA_CLICKS sets the number of steps (default 150) and
// SORVANTA_CLICK_SEED the seed (default fixed); bench/stress/run.sh runs
// 1,000 steps with several seeds.

#include "Application.h"
#include "Dialogs.h"
#include "MediaKinds.h"
#include "Texts.h"
#include "WindowHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace robustness {
namespace {

const QString kNotOpen = Dialogs::FormatErrorText(Texts::MediaNotOpen());

bool IsVideoName(const QString& path) { return MediaKinds::IsVideoExtension(MediaKinds::ExtractFileExt(path)); }

int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

class RandomClicks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        media_ = root_.path() + QStringLiteral("/media");
        const QByteArray script = QByteArray(SORVANTA_SOURCE_DIR) + "/tests/fixtures/make-media.sh";
        ASSERT_EQ(std::system(("sh '" + script + "' '" + EncodeFileName(media_) + "'").constData()), 0);
        folderA_ = root_.path() + QStringLiteral("/A");
        folderB_ = root_.path() + QStringLiteral("/B");
        QDir().mkpath(folderA_);
        QDir().mkpath(folderB_);
        // A: every format plus an entry that cannot be opened (halts a run).
        Copy("tone.wav", folderA_ + QStringLiteral("/1.wav"));
        Copy("clip.avi", folderA_ + QStringLiteral("/2.avi"));
        Copy("song.mid", folderA_ + QStringLiteral("/3.mid"));
        QFile bad(folderA_ + QStringLiteral("/4-bad.mp3"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(2048, 'x'));
        bad.close();
        Copy("clip.mpeg", folderA_ + QStringLiteral("/5.mpeg"));
        Copy("vcd.dat", folderA_ + QStringLiteral("/6.dat"));
        // B: a bad first entry (a run that never starts) and two good ones.
        QFile bad0(folderB_ + QStringLiteral("/0-bad.avi"));
        ASSERT_TRUE(bad0.open(QIODevice::WriteOnly));
        bad0.close();
        Copy("tone.mp3", folderB_ + QStringLiteral("/1.mp3"));
        Copy("clip.mpg", folderB_ + QStringLiteral("/2.mpg"));
    }

    void Copy(const char* fixture, const QString& to) {
        ASSERT_TRUE(QFile::copy(media_ + QLatin1Char('/') + QLatin1String(fixture), to)) << to.toStdString();
    }

    void ClickPicture() {
        QWidget* panel = w_.form2->Panel1;
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &press);
        QCoreApplication::sendEvent(panel, &release);
    }

    // Halted: a run is active but nothing is open (its entry failed).
    bool Halted() { return (F().FolderRunning || F().PlaylistRunning) && !F().MediaPlayer1->IsOpen(); }

    std::string Check() {
        std::string out = ControlMismatch(F(), StateOf(F()));
        if (F().FolderRunning && F().PlaylistRunning) out += "both runs active; ";
        const bool running = F().FolderRunning || F().PlaylistRunning;
        const bool shouldShow = running && IsVideoName(F().MediaPlayer1->FileName());
        if (w_.form2->isVisible() != shouldShow) out += "video window shown wrongly; ";
        for (const QString& m : w_.notes.messages)
            if (m != kCannotPlay && m != kFinished) out += "unexpected message " + m.toStdString() + "; ";
        return out;
    }

    TForm1& F() { return *w_.form1; }

    QTemporaryDir root_;
    QString media_, folderA_, folderB_;
    RealWindows w_;
};

TEST_F(RandomClicks, EveryStepLeavesADocumentedState) {
    const int steps = EnvInt("SORVANTA_CLICKS", 150);
    const unsigned seed = unsigned(EnvInt("SORVANTA_CLICK_SEED", 20261215));
    std::mt19937 rng(seed);
    std::printf("%d steps, seed %u\n", steps, seed);
    w_.OpenFresh(folderA_);

    int expectedErrors = 0;
    int counts[17] = {};
    for (int step = 0; step < steps; ++step) {
        const int action = int(rng() % 17);
        ++counts[action];
        const bool haltedBefore = Halted();
        switch (action) {
        case 0: w_.pump.Call([&] { F().Button4->click(); }); break;
        case 1: w_.pump.Call([&] { F().Button3->click(); }); break;
        case 2:
        case 3:
        case 4:
        case 5: {
            QPushButton* glyph[] = {F().BitBtn1, F().BitBtn2, F().BitBtn3, F().BitBtn4};
            QPushButton* b = glyph[action - 2];
            if (b->isEnabled() && haltedBefore) ++expectedErrors;
            w_.pump.Call([&] { b->click(); });
            break;
        }
        case 6: w_.pump.Call([&] { F().Button1->click(); }); break;
        case 7: w_.pump.Call([&] { F().Button2->click(); }); break;
        case 8: w_.pump.Call([&] { F().Button5->click(); }); break;
        case 9: w_.pump.Call([&] { F().Button6->click(); }); break;
        case 10: F().ComboBox1->setCurrentIndex(int(rng() % 2)); break;
        case 11:
            if (F().FileListBox1->Count() > 0) F().FileListBox1->setCurrentRow(int(rng() % F().FileListBox1->Count()));
            break;
        case 12:
            if (F().ListBox1->count() > 0) F().ListBox1->setCurrentRow(int(rng() % F().ListBox1->count()));
            break;
        case 13:
            if (w_.form2->isVisible()) {
                if (!F().MediaPlayer1->IsOpen()) ++expectedErrors;
                w_.pump.Call([&] { ClickPicture(); });
            }
            break;
        case 14:
            // Open the other folder (a double click on its row).
            w_.pump.Call([&] {
                Application::Guard([&] {
                    F().DirectoryListBox1->SetDirectory(rng() % 2 ? folderA_ : folderB_);
                });
            });
            break;
        default:
            // The user waits a little: plays end, notifications arrive.
            w_.pump.For(int(rng() % 400));
            break;
        }
        // Up to 50 clicks a second.
        w_.pump.For(20);
        const std::string problem = Check();
        ASSERT_EQ(problem, "") << "step " << step << ", action " << action;
        ASSERT_EQ(w_.notes.errors.size(), expectedErrors) << "step " << step << ", action " << action << ": "
                                                          << w_.notes.errors.join(" | ").toStdString();
        for (const QString& e : w_.notes.errors) ASSERT_EQ(e, kNotOpen);
        ASSERT_LT(w_.pump.Longest(), 12000) << "step " << step;
    }
    std::printf("messages: %lld, not-open errors: %lld, longest stall %lld ms\n",
                static_cast<long long>(w_.notes.messages.size()), static_cast<long long>(w_.notes.errors.size()),
                static_cast<long long>(w_.pump.Longest()));

    // Stop whatever runs, then a clean folder run to the end.
    if (F().FolderRunning) F().Button4->click();
    if (F().PlaylistRunning) F().Button3->click();
    ASSERT_EQ(ControlMismatch(F(), State::Idle), "");
    w_.pump.For(200);
    const QString clean = root_.path() + QStringLiteral("/clean");
    QDir().mkpath(clean);
    Copy("tone.wav", clean + QStringLiteral("/a.wav"));
    Copy("clip.avi", clean + QStringLiteral("/b.avi"));
    w_.OpenFresh(clean);
    w_.notes.messages.clear();
    F().Button4->click();
    ASSERT_TRUE(w_.pump.Until([&] { return !w_.notes.messages.isEmpty(); }, 20000));
    EXPECT_THAT(w_.notes.messages, ::testing::ElementsAre(kFinished));
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
}

} // namespace
} // namespace robustness

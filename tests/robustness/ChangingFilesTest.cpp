// Files and folders that change under a run, with the real devices.
//
// The lists never refresh by themselves, so a run keeps going by position
// over names that may no longer be what they were. Each case ends in a
// documented way: the run goes on and ends with "終了", or it halts on the
// entry that cannot be opened with the fixed message (at entry 0: it does
// not start). Never a crash, another message, an error display or a wait
// longer than the open bound.

#include "Application.h"
#include "WindowHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace robustness {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One short fixture of each kind the cases need, made once.
class Media {
public:
    static const Media& Get() {
        static Media media;
        return media;
    }
    QString tone;  // 0.4 s WAV
    QString clip;  // 0.4 s AVI with sound

private:
    Media() {
        tone = dir_.path() + QStringLiteral("/tone.wav");
        clip = dir_.path() + QStringLiteral("/clip.avi");
        const QByteArray t = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.4 -ac 2 '" +
                             EncodeFileName(tone) + "'";
        const QByteArray c =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=0.4 "
            "-f lavfi -i sine=frequency=440:duration=0.4 -c:v mpeg4 -c:a pcm_s16le -shortest '" +
            EncodeFileName(clip) + "'";
        if (std::system(t.constData()) != 0 || std::system(c.constData()) != 0) ADD_FAILURE() << "ffmpeg failed";
    }
    QTemporaryDir dir_;
};

class ChangingFiles : public ::testing::Test {
protected:
    // A folder of copies: "n-x.wav" from the tone, "n-x.avi" from the clip.
    QString MakeFolder(const QStringList& names) {
        QString dir = root_.path() + QStringLiteral("/folder");
        QDir().mkpath(dir);
        for (const QString& n : names) {
            const QString& source = n.endsWith(QLatin1String(".avi")) ? Media::Get().clip : Media::Get().tone;
            EXPECT_TRUE(QFile::copy(source, dir + QLatin1Char('/') + n));
        }
        return dir;
    }

    // Pumps until a message is shown or the run is no longer active.
    void WaitForMessage(int timeoutMs = 20000) {
        const qsizetype before = w_.notes.messages.size();
        EXPECT_TRUE(w_.pump.Until([&] { return w_.notes.messages.size() > before; }, timeoutMs))
            << "no message within " << timeoutMs << " ms";
    }

    // Pumps until the entry at `index` is the one playing.
    void WaitForEntry(int index) {
        EXPECT_TRUE(w_.pump.Until([&] { return w_.form1->PlayIndex == index || !w_.notes.messages.isEmpty(); },
                                  10000));
    }

    void ExpectHaltedOn(const QString& name, int index) {
        EXPECT_THAT(w_.notes.messages, ElementsAre(kCannotPlay));
        EXPECT_TRUE(F().FolderRunning || F().PlaylistRunning);
        EXPECT_EQ(F().PlayIndex, index);
        EXPECT_TRUE(F().MediaPlayer1->FileName().endsWith(name));
        EXPECT_FALSE(F().MediaPlayer1->IsOpen());
        // Halted: nothing follows by itself.
        w_.pump.For(500);
        EXPECT_EQ(w_.notes.messages.size(), 1);
    }

    void TearDown() override {
        EXPECT_THAT(w_.notes.errors, IsEmpty());
        EXPECT_LT(w_.pump.Longest(), 2000) << "a changed file kept the window thread waiting";
    }

    TForm1& F() { return *w_.form1; }

    QTemporaryDir root_;
    RealWindows w_;
};

TEST_F(ChangingFiles, ThePlayingFileDeletedPlaysOnAndTheRunEnds) {
    const QString dir = MakeFolder({"1.wav", "2.avi", "3.wav"});
    w_.OpenFresh(dir);
    F().Button4->click();
    ASSERT_TRUE(F().FolderRunning);
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/1.wav")));
    WaitForEntry(1);
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/2.avi")));  // a video entry too
    WaitForMessage();
    EXPECT_THAT(w_.notes.messages, ElementsAre(kFinished));
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
}

TEST_F(ChangingFiles, ThePlayingFileTruncatedEndsItsPlayAndTheRunGoesOn) {
    const QString dir = MakeFolder({"1.avi", "2.wav"});
    w_.OpenFresh(dir);
    F().Button4->click();
    ASSERT_TRUE(F().FolderRunning);
    ASSERT_EQ(::truncate(EncodeFileName(dir + QStringLiteral("/1.avi")).constData(), 0), 0);
    WaitForMessage();
    EXPECT_THAT(w_.notes.messages, ElementsAre(kFinished));
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
}

// What the next entry has become by its turn: it halts the run there.
TEST_F(ChangingFiles, TheNextFileGoneOrReplacedBeforeItsTurnHaltsTheRunOnIt) {
    struct Case {
        const char* what;
        std::function<void(const QByteArray&)> change;
    };
    const Case cases[] = {
        {"deleted", [](const QByteArray& p) { ::unlink(p.constData()); }},
        {"replaced by a FIFO", [](const QByteArray& p) { ::unlink(p.constData()); ::mkfifo(p.constData(), 0644); }},
        {"replaced by a link to /dev/zero",
         [](const QByteArray& p) { ::unlink(p.constData()); (void)::symlink("/dev/zero", p.constData()); }},
        {"replaced by a dangling link",
         [](const QByteArray& p) { ::unlink(p.constData()); (void)::symlink("/nonexistent", p.constData()); }},
        {"replaced by a directory", [](const QByteArray& p) { ::unlink(p.constData()); ::mkdir(p.constData(), 0755); }},
        {"emptied", [](const QByteArray& p) { (void)::truncate(p.constData(), 0); }},
        {"overwritten with text", [](const QByteArray& p) {
             FILE* f = std::fopen(p.constData(), "w");
             std::fputs("#EXTM3U\n/dev/zero\n", f);
             std::fclose(f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w_.notes.messages.clear();
        const QString dir = MakeFolder({"1.wav", "2.avi", "3.wav"});
        w_.OpenFresh(dir);
        F().Button4->click();
        ASSERT_TRUE(F().FolderRunning);
        c.change(EncodeFileName(dir + QStringLiteral("/2.avi")));
        WaitForMessage();
        ExpectHaltedOn(QStringLiteral("2.avi"), 1);
        F().Button4->click();  // stop
        EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
        EXPECT_FALSE(w_.form2->isVisible());
        w_.pump.For(100);
        EXPECT_EQ(w_.notes.messages.size(), 1);
        QDir(dir).removeRecursively();
    }
}

TEST_F(ChangingFiles, TheFolderRemovedDuringARunHaltsOnTheNextEntryAndNeverStartsAgain) {
    const QString dir = MakeFolder({"1.wav", "2.wav", "3.wav"});
    w_.OpenFresh(dir);
    F().Button4->click();
    ASSERT_TRUE(F().FolderRunning);
    ASSERT_TRUE(QDir(dir).removeRecursively());
    WaitForMessage();
    ExpectHaltedOn(QStringLiteral("2.wav"), 1);
    F().Button4->click();
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");

    // The list still shows the names; starting again cannot open entry 0.
    EXPECT_EQ(w_.Listed(), (QStringList{"1.wav", "2.wav", "3.wav"}));
    F().Button4->click();
    EXPECT_THAT(w_.notes.messages, ElementsAre(kCannotPlay, kCannotPlay));
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");

    // Another folder works as before.
    w_.notes.messages.clear();
    const QString other = MakeFolder({"a.wav"});
    w_.OpenFresh(other);
    F().Button4->click();
    WaitForMessage();
    EXPECT_THAT(w_.notes.messages, ElementsAre(kFinished));
}

// Folder entries are bare names taken against the process's current
// directory, which is the folder itself, wherever it now is: a renamed
// folder plays on to the end.
TEST_F(ChangingFiles, TheFolderRenamedDuringARunPlaysOnToTheEnd) {
    const QString dir = MakeFolder({"1.wav", "2.avi", "3.wav"});
    w_.OpenFresh(dir);
    F().Button4->click();
    ASSERT_TRUE(F().FolderRunning);
    ASSERT_TRUE(QDir().rename(dir, dir + QStringLiteral("-renamed")));
    // And a new folder of the old name with other files in it.
    QDir().mkpath(dir);
    WaitForMessage();
    EXPECT_THAT(w_.notes.messages, ElementsAre(kFinished));
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
}

// Playlist entries are full paths: a renamed folder makes its entries
// unreachable, and the run halts on the first of them.
TEST_F(ChangingFiles, APlaylistEntrysFolderRenamedHaltsTheRunOnIt) {
    const QString dir = MakeFolder({"1.wav", "2.wav"});
    const QString other = root_.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::copy(Media::Get().tone, other + QStringLiteral("/3.wav")));
    F().ListBox1->addItem(dir + QStringLiteral("/1.wav"));
    F().ListBox1->addItem(other + QStringLiteral("/3.wav"));
    F().ListBox1->addItem(dir + QStringLiteral("/2.wav"));
    F().Button3->click();
    ASSERT_TRUE(F().PlaylistRunning);
    ASSERT_TRUE(QDir().rename(other, other + QStringLiteral("-renamed")));
    WaitForMessage();
    ExpectHaltedOn(QStringLiteral("/3.wav"), 1);
    // Next on a halted run: the not-open error, and nothing moves.
    F().BitBtn1->click();
    EXPECT_EQ(w_.notes.errors.size(), 1);
    w_.notes.errors.clear();
    F().Button3->click();
    EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
}

// The browsing controls stay usable during a run: opening a folder that has
// meanwhile vanished is reported by the error display and changes nothing.
TEST_F(ChangingFiles, OpeningAVanishedFolderDuringARunIsReportedAndTheRunGoesOn) {
    const QString dir = MakeFolder({"1.wav", "2.wav"});
    const QString gone = root_.path() + QStringLiteral("/gone");
    QDir().mkpath(gone);
    w_.OpenFresh(dir);
    F().Button4->click();
    ASSERT_TRUE(F().FolderRunning);
    QDir(gone).removeRecursively();
    // As the list's row-open handler does: the error goes to the display.
    Application::Guard([&] { F().DirectoryListBox1->SetDirectory(gone); });
    EXPECT_EQ(w_.notes.errors.size(), 1);
    w_.notes.errors.clear();
    EXPECT_EQ(w_.Listed(), (QStringList{"1.wav", "2.wav"}));
    WaitForMessage();
    EXPECT_THAT(w_.notes.messages, ElementsAre(kFinished));
}

} // namespace
} // namespace robustness

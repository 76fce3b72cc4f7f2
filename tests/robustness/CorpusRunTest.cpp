// A folder run and a playlist run over the hostile corpus (make-corpus.py),
// through the real windows and the REAL media devices on the offscreen
// platform.
//
// Whatever a file holds, only documented things may happen: an entry plays
// and its notification moves the run on, or it cannot be opened and the
// fixed message is shown (at entry 0 the run does not start; later it halts
// there until stopped); the run ends with "終了". No other message, no error
// display, no crash, and the window thread is never held longer than the
// open bound (10 s). Disguised playlists never open the file they name. A
// halted run is stopped and started again after the entries done so far
// (moved out of the folder, or removed from the playlist), as a user would.
// Afterwards a good folder still plays normally to "終了".

#include "Corpus.h"
#include "FileWatch.h"
#include "WindowHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <map>

#include <sys/stat.h>

namespace robustness {
namespace {

// Longer than the open bound of the media layer (10 s), with room for a
// loaded machine: no handler may hold the window thread longer.
constexpr qint64 kFreezeBoundMs = 12000;
// A play that has not ended after this is skipped with next; for anything
// but the hours-long entries that is a failure (the no-progress watchdog
// ends a stalled play after 10 s).
constexpr qint64 kEndBoundMs = 16000;
// Long entries are skipped once they have played this long.
constexpr qint64 kLongSkipMs = 800;

struct Outcome {
    bool opened = false;    // became the current entry of a run
    bool failed = false;    // the fixed message was shown for it
    bool skipped = false;   // still playing after the bound: next was clicked
    qint64 playedMs = 0;
};

// The message boxes shown, with the entry that was current at the time.
struct Shown {
    QString text;
    QString file;
};

class CorpusRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        w_ = std::make_unique<RealWindows>();
        w_->notes.onMessage = [this](const QString& text) {
            shown_.push_back({text, w_->form1->MediaPlayer1->FileName()});
        };
    }

    void Load(const char* variable) {
        corpus_ = LoadCorpus(variable, scratch_.path() + QStringLiteral("/corpus"));
        ASSERT_FALSE(corpus_.dir.isEmpty());
        ASSERT_FALSE(corpus_.entries.empty());
        watch_ = std::make_unique<FileWatch>(QFileInfo(corpus_.decoy).path());
        ASSERT_TRUE(watch_->Ok());
    }

    TForm1& F() { return *w_->form1; }
    QString Current() { return F().MediaPlayer1->FileName(); }
    static QString BareName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

    // Follows a started run entry by entry until it halts or ends; returns
    // true when it halted (the entry that failed is the current one).
    bool FollowRun(QPushButton* next, bool& running) {
        QString current = Current();
        QSize video = VideoWindow();
        outcomes_[BareName(current)].opened = true;
        QElapsedTimer entryClock;
        entryClock.start();
        std::size_t seen = shown_.size();
        while (true) {
            const CorpusEntry* entry = corpus_.Find(BareName(current));
            const bool isLong = entry && entry->expect == QLatin1String("long");
            const qint64 bound = isLong ? kLongSkipMs : kEndBoundMs;
            w_->pump.Until([&] { return shown_.size() > seen || Current() != current || !running ||
                                        entryClock.elapsed() > bound; },
                           int(bound + 1000));
            if (shown_.size() > seen) {
                const Shown& s = shown_.back();
                seen = shown_.size();
                if (s.text == kCannotPlay) {
                    Log(s.file, QStringLiteral("refused, the run halts"));
                    outcomes_[BareName(s.file)].opened = true;
                    outcomes_[BareName(s.file)].failed = true;
                    EXPECT_TRUE(running) << "the message ends nothing";
                    EXPECT_FALSE(F().MediaPlayer1->IsOpen());
                    // Halted: no notification follows, nothing moves.
                    w_->pump.For(300);
                    EXPECT_EQ(Current(), s.file);
                    EXPECT_EQ(shown_.size(), seen);
                    EXPECT_EQ(ControlMismatch(F(), StateOf(F())), "");
                    return true;
                }
                EXPECT_EQ(s.text, kFinished);
                Log(current, QStringLiteral("played, then 終了"), entryClock.elapsed(), video);
                outcomes_[BareName(current)].playedMs = entryClock.elapsed();
                EXPECT_FALSE(running);
                EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
                return false;
            }
            if (Current() != current) {
                Log(current, QStringLiteral("played"), entryClock.elapsed(), video);
                outcomes_[BareName(current)].playedMs = entryClock.elapsed();
                current = Current();
                video = VideoWindow();
                outcomes_[BareName(current)].opened = true;
                entryClock.restart();
                continue;
            }
            if (entryClock.elapsed() > bound && !outcomes_[BareName(current)].skipped) {
                Log(current, QStringLiteral("skipped with next"), entryClock.elapsed(), video);
                outcomes_[BareName(current)].skipped = true;
                EXPECT_TRUE(isLong) << BareName(current).toStdString() << " still playing after " << bound << " ms";
                w_->pump.Call([&] { next->click(); });
                // The stopped play's notification moves the run on.
                EXPECT_TRUE(w_->pump.Until([&] { return shown_.size() > seen || Current() != current || !running; },
                                           int(kFreezeBoundMs)))
                    << "next did not move the run on";
            }
        }
    }

    // One line per entry: what happened and after how long.
    // The video window as the entry now current left it (or nothing when hidden).
    QSize VideoWindow() const { return w_->form2->isVisible() ? w_->form2->size() : QSize(); }

    void Log(const QString& entry, const QString& what, qint64 ms = -1, QSize video = QSize()) {
        QByteArray line = "  " + EncodeFileName(BareName(entry)).toPercentEncoding(" ") + ": " + what.toUtf8();
        if (ms >= 0) line += " after " + QByteArray::number(ms) + " ms";
        if (video.isValid()) line += ", video window " + QByteArray::number(video.width()) + "x" +
                                     QByteArray::number(video.height());
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    }

    void CheckOutcomes(const QString& run) {
        SCOPED_TRACE(run.toStdString());
        int played = 0, failed = 0;
        for (const CorpusEntry& e : corpus_.entries) {
            const QString name = DecodeFileName(e.name);
            const std::string label = (name + QStringLiteral(" (") + e.kind + QLatin1Char(')')).toStdString();
            if (e.expect == QLatin1String("unlisted")) {
                EXPECT_EQ(outcomes_.count(name), 0u) << label;
                continue;
            }
            ASSERT_EQ(outcomes_.count(name), 1u) << label << " was never reached";
            const Outcome& o = outcomes_[name];
            EXPECT_TRUE(o.opened) << label;
            if (e.expect == QLatin1String("play")) {
                EXPECT_FALSE(o.failed) << label << " should play";
            } else if (e.expect == QLatin1String("fail")) {
                EXPECT_TRUE(o.failed) << label << " should be refused";
            } else if (e.expect == QLatin1String("long")) {
                EXPECT_TRUE(!o.failed && o.skipped) << label << " should play until skipped";
            }
            (o.failed ? failed : played)++;
        }
        std::printf("[%s] %d entries played, %d refused; longest stall of the window thread %lld ms\n",
                    run.toUtf8().constData(), played, failed, static_cast<long long>(w_->pump.Longest()));

        for (const Shown& s : shown_)
            EXPECT_TRUE(s.text == kCannotPlay || s.text == kFinished) << s.text.toStdString();
        EXPECT_THAT(w_->notes.errors, ::testing::IsEmpty());
        EXPECT_LT(w_->pump.Longest(), kFreezeBoundMs);
        EXPECT_THAT(watch_->Touched(), ::testing::IsEmpty()) << "a disguised playlist reached the decoy";
        for (const QString& dir : {corpus_.dir, QDir::tempPath(), QDir::currentPath()})
            EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/PWNED"))) << "a name was run by a shell";
    }

    // A good folder plays normally to "終了" afterwards.
    void GoodFolderStillPlays() {
        QTemporaryDir good;
        for (const char* name : {"1.wav", "2.avi", "3.mid"}) {
            const QString source = QString::fromLatin1(name).endsWith(QLatin1String(".wav"))  ? QStringLiteral("tone.wav")
                                   : QString::fromLatin1(name).endsWith(QLatin1String(".avi")) ? QStringLiteral("clip.avi")
                                                                                               : QStringLiteral("song.mid");
            ASSERT_TRUE(QFile::copy(corpus_.good + QLatin1Char('/') + source, good.path() + QLatin1Char('/') + QLatin1String(name)));
        }
        shown_.clear();
        w_->OpenFresh(good.path());
        F().Button4->click();
        ASSERT_TRUE(F().FolderRunning);
        ASSERT_TRUE(w_->pump.Until([&] { return !shown_.empty(); }, 30000));
        EXPECT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_.front().text, kFinished);
        EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
    }

    QTemporaryDir scratch_;
    std::unique_ptr<RealWindows> w_;
    Corpus corpus_;
    std::unique_ptr<FileWatch> watch_;
    std::vector<Shown> shown_;
    std::map<QString, Outcome> outcomes_;
};

bool MoveFile(const QString& from, const QString& to) {
    return std::rename(EncodeFileName(from).constData(), EncodeFileName(to).constData()) == 0;
}

TEST_F(CorpusRun, FolderRunOverTheHostileCorpus) {
    Load("SORVANTA_CORPUS_FOLDER");
    const QString done = corpus_.root + QStringLiteral("/done-folder");
    ASSERT_TRUE(QDir().mkpath(done));
    QStringList moved;
    auto moveOut = [&](const QString& name) {
        ASSERT_TRUE(MoveFile(corpus_.dir + QLatin1Char('/') + name, done + QLatin1Char('/') + name)) << name.toStdString();
        moved << name;
    };

    // The listing: every regular file under a media extension, nothing else.
    w_->OpenFresh(corpus_.dir);
    const QStringList listed = w_->Listed();
    for (const CorpusEntry& e : corpus_.entries) {
        const bool expected = e.expect != QLatin1String("unlisted");
        EXPECT_EQ(listed.contains(DecodeFileName(e.name)), expected) << DecodeFileName(e.name).toStdString();
    }

    for (int round = 0; round < 1000; ++round) {
        w_->OpenFresh(corpus_.dir);
        const QStringList list = w_->Listed();
        if (list.isEmpty()) break;
        const std::size_t before = shown_.size();
        w_->pump.Call([&] { F().Button4->click(); });
        if (!F().FolderRunning) {
            // Entry 0 cannot be opened: the run does not start.
            ASSERT_EQ(shown_.size(), before + 1);
            EXPECT_EQ(shown_.back().text, kCannotPlay);
            EXPECT_EQ(shown_.back().file, list[0]);
            EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
            Log(list[0], QStringLiteral("refused at the start"));
            outcomes_[list[0]].opened = outcomes_[list[0]].failed = true;
            moveOut(list[0]);
            continue;
        }
        EXPECT_EQ(ControlMismatch(F(), State::Folder), "");
        if (FollowRun(F().BitBtn3, F().FolderRunning)) {
            const qsizetype at = list.indexOf(Current());
            ASSERT_GE(at, 0);
            EXPECT_EQ(F().PlayIndex, at);
            w_->pump.Call([&] { F().Button4->click(); });  // stop
            EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
            for (qsizetype i = 0; i <= at; ++i) moveOut(list[i]);
        } else {
            for (const QString& name : list) moveOut(name);
        }
    }
    // Put the corpus back as it was.
    for (const QString& name : moved) MoveFile(done + QLatin1Char('/') + name, corpus_.dir + QLatin1Char('/') + name);

    CheckOutcomes(QStringLiteral("folder run"));
    GoodFolderStillPlays();
}

TEST_F(CorpusRun, PlaylistRunOverTheHostileCorpus) {
    Load("SORVANTA_CORPUS_PLAYLIST");
    // The playlist is built as a user builds it: pick a file, click "->".
    w_->OpenFresh(corpus_.dir);
    const int count = F().FileListBox1->Count();
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        F().FileListBox1->setCurrentRow(i);
        F().Button1->click();
    }
    ASSERT_EQ(F().ListBox1->count(), count);
    // The run does not depend on the directory shown.
    w_->OpenFresh(corpus_.good);

    for (int round = 0; round < 1000 && F().ListBox1->count() > 0; ++round) {
        const std::size_t before = shown_.size();
        const QString first = F().ListBox1->item(0)->text();
        auto removeFirst = [&](int n) {
            for (int i = 0; i < n; ++i) {
                F().ListBox1->setCurrentRow(0);
                F().Button2->click();
            }
        };
        w_->pump.Call([&] { F().Button3->click(); });
        if (!F().PlaylistRunning) {
            ASSERT_EQ(shown_.size(), before + 1);
            EXPECT_EQ(shown_.back().text, kCannotPlay);
            EXPECT_EQ(shown_.back().file, first);
            Log(first, QStringLiteral("refused at the start"));
            outcomes_[BareName(first)].opened = outcomes_[BareName(first)].failed = true;
            removeFirst(1);
            continue;
        }
        EXPECT_EQ(ControlMismatch(F(), State::Playlist), "");
        if (FollowRun(F().BitBtn1, F().PlaylistRunning)) {
            const int at = F().PlayIndex;
            ASSERT_EQ(F().ListBox1->item(at)->text(), Current());
            w_->pump.Call([&] { F().Button3->click(); });  // stop
            EXPECT_EQ(ControlMismatch(F(), State::Idle), "");
            removeFirst(at + 1);
        } else {
            break;  // "終了": every entry has been played
        }
    }
    CheckOutcomes(QStringLiteral("playlist run"));
    GoodFolderStillPlays();
}

} // namespace
} // namespace robustness

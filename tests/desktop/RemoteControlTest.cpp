// The remote calls (MPRIS, media keys) against the real windows with the
// scripted media device: each call does exactly what its button does, and
// the state the desktop reads follows the runs.

#include "../unit/ControlStates.h"
#include "../unit/WindowHarness.h"
#include "PlayerState.h"
#include "RemoteControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

namespace {

enum class Start { IdleEmptyPlaylist, IdleWithPlaylist, FolderRun, PlaylistRun, HaltedFolderRun };

const char* Name(Start s) {
    switch (s) {
    case Start::IdleEmptyPlaylist: return "idle, empty playlist";
    case Start::IdleWithPlaylist: return "idle, playlist has entries";
    case Start::FolderRun: return "folder run on entry 1";
    case Start::PlaylistRun: return "playlist run on entry 1";
    case Start::HaltedFolderRun: return "folder run halted on entry 1";
    }
    return "";
}

// Everything a user could observe of one scenario.
struct Outcome {
    QStringList calls, messages, errors;
    std::string controls;
    int playIndex = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "calls " << o.calls.join(", ").toStdString() << "; messages " << o.messages.join("|").toStdString()
        << "; errors " << o.errors.join("|").toStdString() << "; PlayIndex " << o.playIndex << "; "
        << o.controls;
}

// Brings a fresh pair of windows into `start`, runs `act` and the
// notifications it causes, and reports what happened after the set-up.
Outcome RunScenario(Start start, const std::function<void(TForm1&, RemoteControl&)>& act) {
    WindowHarness h;
    TForm1& f = *h.form1;
    RemoteControl remote(&f);
    const QString dir = h.OpenFolder({"a.wav", "b.avi", "c.mid"});
    if (start == Start::HaltedFolderRun) h.script->failingOpens = {"b.avi"};
    if (start == Start::IdleWithPlaylist || start == Start::PlaylistRun)
        for (const char* n : {"c.mid", "a.wav", "b.avi"}) f.ListBox1->addItem(dir + QLatin1Char('/') + n);
    if (start == Start::FolderRun || start == Start::HaltedFolderRun) {
        f.Button4Click();
        h.EndPlay();
    }
    if (start == Start::PlaylistRun) {
        f.Button3Click();
        h.EndPlay();
    }
    h.TakeCalls();
    h.notes.messages.clear();
    h.notes.errors.clear();
    act(f, remote);
    h.Deliver();
    Outcome o{h.TakeCalls(), h.notes.messages, h.notes.errors, "", f.PlayIndex};
    const State s = f.FolderRunning ? State::Folder : f.PlaylistRunning ? State::Playlist : State::Idle;
    o.controls = std::string(s == State::Idle ? "idle" : s == State::Folder ? "folder" : "playlist") + ": " +
                 ControlMismatch(f, s);
    return o;
}

using Call = void (RemoteControl::*)();
using Button = QPushButton* TForm1::*;

struct Case {
    Start start;
    const char* call;
    Call remote;
    Button button;  // what a user would click for it; nullptr: nothing
};

TEST(RemoteControlTest, EachCallDoesWhatItsButtonDoesAndNothingWhenThereIsNone) {
    const Case cases[] = {
        {Start::IdleEmptyPlaylist, "Next", &RemoteControl::Next, nullptr},
        {Start::IdleEmptyPlaylist, "Previous", &RemoteControl::Previous, nullptr},
        {Start::IdleEmptyPlaylist, "Stop", &RemoteControl::Stop, nullptr},
        {Start::IdleEmptyPlaylist, "Pause", &RemoteControl::Pause, nullptr},
        {Start::IdleEmptyPlaylist, "Play", &RemoteControl::Play, &TForm1::Button4},
        {Start::IdleEmptyPlaylist, "PlayPause", &RemoteControl::PlayPause, &TForm1::Button4},
        {Start::IdleWithPlaylist, "Play", &RemoteControl::Play, &TForm1::Button3},
        {Start::IdleWithPlaylist, "PlayPause", &RemoteControl::PlayPause, &TForm1::Button3},
        {Start::IdleWithPlaylist, "Next", &RemoteControl::Next, nullptr},
        {Start::FolderRun, "Next", &RemoteControl::Next, &TForm1::BitBtn3},
        {Start::FolderRun, "Previous", &RemoteControl::Previous, &TForm1::BitBtn4},
        {Start::FolderRun, "Stop", &RemoteControl::Stop, &TForm1::Button4},
        {Start::FolderRun, "Pause", &RemoteControl::Pause, &TForm1::Button4},
        {Start::FolderRun, "PlayPause", &RemoteControl::PlayPause, &TForm1::Button4},
        {Start::FolderRun, "Play", &RemoteControl::Play, nullptr},
        {Start::PlaylistRun, "Next", &RemoteControl::Next, &TForm1::BitBtn1},
        {Start::PlaylistRun, "Previous", &RemoteControl::Previous, &TForm1::BitBtn2},
        {Start::PlaylistRun, "Stop", &RemoteControl::Stop, &TForm1::Button3},
        {Start::PlaylistRun, "PlayPause", &RemoteControl::PlayPause, &TForm1::Button3},
        {Start::PlaylistRun, "Play", &RemoteControl::Play, nullptr},
        // Halted: the buttons still act (and report the not-open error).
        {Start::HaltedFolderRun, "Next", &RemoteControl::Next, &TForm1::BitBtn3},
        {Start::HaltedFolderRun, "Previous", &RemoteControl::Previous, &TForm1::BitBtn4},
        {Start::HaltedFolderRun, "Stop", &RemoteControl::Stop, &TForm1::Button4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(c.start)) + ": " + c.call);
        const Outcome byRemote = RunScenario(c.start, [&](TForm1&, RemoteControl& r) { (r.*c.remote)(); });
        const Outcome byUser = RunScenario(c.start, [&](TForm1& f, RemoteControl&) {
            if (c.button) (f.*c.button)->click();
        });
        EXPECT_EQ(byRemote, byUser);
        if (!c.button) {
            EXPECT_THAT(byRemote.calls, ::testing::IsEmpty());
        }
    }
}

TEST(RemoteControlTest, AStateChangeIsReportedForEveryPlayAndTheEndOfTheRun) {
    WindowHarness h;
    TForm1& f = *h.form1;
    RemoteControl remote(&f);
    const QString dir = h.OpenFolder({"a.wav", "b.avi", "c.mid"});
    QList<PlayerState> seen;
    QObject::connect(&remote, &RemoteControl::StateChanged, [&] { seen << remote.State(); });
    // Under "終了" the run is still active, but nothing plays.
    h.notes.onMessage = [&](const QString&) { seen << remote.State(); };

    f.Button4Click();  // a.wav
    h.EndPlay();       // b.avi
    f.BitBtn4Click();  // previous: a.wav again
    h.Deliver();
    f.BitBtn3Click();  // b.avi
    h.Deliver();
    h.EndPlay();       // c.mid
    h.EndPlay();       // 終了

    struct Expect {
        bool playing;
        const char* entry;
        bool video;
        bool canGoNext;
        bool canPause;
    };
    const Expect expected[] = {
        {true, "a.wav", false, true, true},  {true, "b.avi", true, true, true},
        {true, "a.wav", false, true, true},  {true, "b.avi", true, true, true},
        {true, "c.mid", false, true, true},  {false, "", false, true, true},
        {false, "", false, true, true},  // the same, seen by the message box
        {false, "", false, false, false},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    quint64 lastPlay = 0;
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const PlayerState& s = seen[i];
        const Expect& e = expected[i];
        EXPECT_EQ(s.playing, e.playing);
        EXPECT_EQ(s.entry, e.playing ? dir + QLatin1Char('/') + e.entry : QString());
        EXPECT_EQ(s.video, e.video);
        EXPECT_EQ(s.canGoNext, e.canGoNext);
        EXPECT_EQ(s.canGoPrevious, e.canGoNext);
        EXPECT_EQ(s.canPause, e.canPause);
        EXPECT_TRUE(s.canPlay);
        // Every play has its own number, a replay of the same entry too.
        if (s.playing) {
            EXPECT_GT(s.play, lastPlay);
            lastPlay = s.play;
        }
    }
}

TEST(RemoteControlTest, AHaltedRunReportsNothingPlaying) {
    WindowHarness h;
    TForm1& f = *h.form1;
    RemoteControl remote(&f);
    h.OpenFolder({"a.avi", "b.avi"});
    h.script->failingOpens = {"b.avi"};
    f.Button4Click();
    EXPECT_TRUE(remote.State().playing);
    EXPECT_TRUE(remote.State().video);
    h.EndPlay();
    EXPECT_EQ(h.notes.messages, QStringList{kCannotPlay});
    EXPECT_FALSE(remote.State().playing);
    EXPECT_FALSE(remote.State().video);
    EXPECT_TRUE(remote.State().canGoNext);  // the run is still active
    f.Button4Click();
    PlayerState idle;
    idle.canPlay = true;
    EXPECT_EQ(remote.State(), idle);
}

TEST(PlayerStateTest, FileUrlKeepsEveryByteAndTheTitleIsValidText) {
    const struct {
        QByteArray path;
        const char* url;
        QString title;
    } cases[] = {
        {"/m/a.wav", "file:///m/a.wav", "a.wav"},
        {"/m/x y#1%?.mp3", "file:///m/x%20y%231%25%3F.mp3", "x y#1%?.mp3"},
        {"/曲/歌.mid", "file:///%E6%9B%B2/%E6%AD%8C.mid", QStringLiteral("歌.mid")},
        {"/m/caf\xe9.wav", "file:///m/caf%E9.wav", QStringLiteral("caf\uFFFD.wav")},
        {"/m/\x83\x65\x83\x58\x83\x67.avi", "file:///m/%83e%83X%83g.avi", QStringLiteral("\uFFFDe\uFFFDX\uFFFDg.avi")},
        {"/m/\xF0\x9F\x8E\xB5.mp3", "file:///m/%F0%9F%8E%B5.mp3", QStringLiteral("\U0001F3B5.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QString path = DecodeFileName(c.path);
        EXPECT_EQ(FileUrl(path), QString::fromLatin1(c.url));
        EXPECT_EQ(QByteArray::fromPercentEncoding(FileUrl(path).toLatin1().mid(7)), c.path);
        EXPECT_EQ(DisplayName(path), c.title);
        // Valid text survives UTF-8 (a D-Bus string) unchanged.
        EXPECT_EQ(QString::fromUtf8(DisplayName(path).toUtf8()), DisplayName(path));
    }
}

} // namespace

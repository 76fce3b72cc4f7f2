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
#include <cmath>
#include <functional>

namespace {

// Compares remote calls with button clicks and checks the state reported to the desktop. The
// scenario test brings fresh windows into one of these states, acts once by remote call and, in a
// second pair, once by button, and compares the recorded outcomes. The sequence tests keep one
// pair of windows and walk it through plays, pauses, stops and failed opens, so each step there
// relies on what the step before left. Reading the call log empties it, and pending notifications
// are delivered before a step's results are read. The last test checks URLs and titles of paths
// without a window.
enum class Start { IdleEmptyPlaylist, IdleWithPlaylist, FolderRun, PlaylistRun, HaltedFolderRun };

// With no default label, the compiler can warn about a new Start value that has no text here. The
// return after the switch serves values outside the enumerators.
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
    // The defaulted comparison below takes in a new field by itself, but PrintTo has to be
    // extended by hand.
    QStringList calls, messages, errors;
    std::string controls;
    int playIndex = 0;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome; otherwise a failed comparison would not print in this readable form.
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
    // Must be set before the run starts. The first entry, a.wav, still opens; EndPlay then leads
    // to b.avi, whose open fails, and the run halts on entry 1, counted from 0.
    if (start == Start::HaltedFolderRun) h.script->failingOpens = {"b.avi"};
    // The playlist order differs from the folder's, so a run over the wrong list shows up in the
    // recorded calls.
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
    // Throws away what the set-up recorded, so that the outcome holds only the effects of act.
    h.TakeCalls();
    h.notes.messages.clear();
    h.notes.errors.clear();
    act(f, remote);
    h.Deliver();
    // The calls are taken after Deliver, so those made in answer to a notification count too. The
    // controls text stays empty here because it needs the state worked out below.
    Outcome o{h.TakeCalls(), h.notes.messages, h.notes.errors, "", f.PlayIndex};
    const State s = f.FolderRunning ? State::Folder : f.PlaylistRunning ? State::Playlist : State::Idle;
    // ControlMismatch gives an empty string when the controls fit the state. The state's name goes
    // in front because otherwise an idle and a running window, each consistent in itself, would
    // compare equal.
    o.controls = std::string(s == State::Idle ? "idle" : s == State::Folder ? "folder" : "playlist") + ": " +
                 ControlMismatch(f, s);
    return o;
}

using Call = void (RemoteControl::*)();
using Button = QPushButton* TForm1::*;

// Call and button are pointers to members because every scenario builds its own windows: a row can
// name them before the objects exist.
struct Case {
    Start start;
    const char* call;
    Call remote;
    Button button;  // what a user would click for it; nullptr: nothing
};

TEST(RemoteControlTest, EachCallDoesWhatItsButtonDoesAndNothingWhenThereIsNone) {
    // The same call maps to different buttons depending on the run: Next is BitBtn3 in a folder
    // run and BitBtn1 in a playlist run. Play from idle starts the playlist if it has entries,
    // else the folder.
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
        {Start::FolderRun, "Play", &RemoteControl::Play, nullptr},
        {Start::PlaylistRun, "Next", &RemoteControl::Next, &TForm1::BitBtn1},
        {Start::PlaylistRun, "Previous", &RemoteControl::Previous, &TForm1::BitBtn2},
        {Start::PlaylistRun, "Stop", &RemoteControl::Stop, &TForm1::Button3},
        {Start::PlaylistRun, "Play", &RemoteControl::Play, nullptr},
        // Halted: nothing plays, so there is nothing to pause; the buttons
        // still act (and report the not-open error).
        {Start::HaltedFolderRun, "Pause", &RemoteControl::Pause, nullptr},
        {Start::HaltedFolderRun, "PlayPause", &RemoteControl::PlayPause, nullptr},
        {Start::HaltedFolderRun, "Play", &RemoteControl::Play, nullptr},
        {Start::HaltedFolderRun, "Next", &RemoteControl::Next, &TForm1::BitBtn3},
        {Start::HaltedFolderRun, "Previous", &RemoteControl::Previous, &TForm1::BitBtn4},
        {Start::HaltedFolderRun, "Stop", &RemoteControl::Stop, &TForm1::Button4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(c.start)) + ": " + c.call);
        const Outcome byRemote = RunScenario(c.start, [&](TForm1&, RemoteControl& r) { (r.*c.remote)(); });
        const Outcome byUser = RunScenario(c.start, [&](TForm1& f, RemoteControl&) {
            // click() does nothing on a disabled button, unlike a direct call of the handler, so
            // this side also reflects whether a user could press it.
            if (c.button) (f.*c.button)->click();
        });
        EXPECT_EQ(byRemote, byUser);
        // Equal outcomes alone would also pass if both sides recorded the same calls; with no
        // button, the device must not be touched at all.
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
    // The state is read inside the signal, so it must already be up to date when StateChanged is
    // emitted.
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
    // Five plays give five rows. The end of c.mid gives three more: the change when play ends, the
    // look taken from the message box, and the change to idle when the run is over.
    const Expect expected[] = {
        {true, "a.wav", false, true, true},  {true, "b.avi", true, true, true},
        {true, "a.wav", false, true, true},  {true, "b.avi", true, true, true},
        {true, "c.mid", false, true, true},  {false, "", false, true, true},
        {false, "", false, true, true},  // the same, seen by the message box
        {false, "", false, false, false},
    };
    // Stops the test on a wrong count, since the loop below indexes seen by the rows of expected.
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
        // One column serves both directions: they follow the active run, not the position in it.
        // Previous is possible on a.wav, the first entry, and Next on c.mid, the last.
        EXPECT_EQ(s.canGoPrevious, e.canGoNext);
        EXPECT_EQ(s.canPause, e.canPause);
        EXPECT_TRUE(s.canPlay);
        // Every play has its own number, a replay of the same entry too.
        if (s.playing) {
            // Strictly greater, so the second play of a.wav cannot reuse the number of the first,
            // and no play may have number 0.
            EXPECT_GT(s.play, lastPlay);
            lastPlay = s.play;
        }
    }
}

// Pause has no button: it holds the entry, Play or PlayPause resumes it, and
// every button acts during a pause as during play, the entry it leads to
// playing. The windows show nothing of it.
TEST(RemoteControlTest, APauseHoldsTheEntryAndEveryButtonStillActs) {
    struct Step {
        const char* what;
        std::function<void(TForm1&, RemoteControl&)> act;
        QStringList calls;
        const char* entry;  // "" when nothing plays
        bool paused;
        State controls;
    };
    WindowHarness h;
    TForm1& f = *h.form1;
    RemoteControl remote(&f);
    const QString dir = h.OpenFolder({"a.wav", "b.avi", "c.mid"});
    auto pause = [](TForm1&, RemoteControl& r) { r.Pause(); };
    // The rows form one chain and cannot be reordered: "Pause again" expects no calls only because
    // the row before it already paused. Each row lists just the calls of its own step.
    const Step steps[] = {
        {"start", [](TForm1& f, RemoteControl&) { f.Button4Click(); }, {"open a.wav", "play"}, "a.wav", false,
         State::Folder},
        {"Pause", pause, {"pause"}, "a.wav", true, State::Folder},
        {"Pause again", pause, {}, "a.wav", true, State::Folder},
        {"Play", [](TForm1&, RemoteControl& r) { r.Play(); }, {"resume"}, "a.wav", false, State::Folder},
        {"Play again", [](TForm1&, RemoteControl& r) { r.Play(); }, {}, "a.wav", false, State::Folder},
        {"PlayPause", [](TForm1&, RemoteControl& r) { r.PlayPause(); }, {"pause"}, "a.wav", true, State::Folder},
        {"PlayPause", [](TForm1&, RemoteControl& r) { r.PlayPause(); }, {"resume"}, "a.wav", false,
         State::Folder},
        {"Pause, Next", [](TForm1&, RemoteControl& r) { r.Pause(), r.Next(); },
         {"pause", "stop", "close", "open b.avi", "play"}, "b.avi", false, State::Folder},
        {"Pause, Previous", [](TForm1&, RemoteControl& r) { r.Pause(), r.Previous(); },
         {"pause", "stop", "close", "open a.wav", "play"}, "a.wav", false, State::Folder},
        {"Next", [](TForm1&, RemoteControl& r) { r.Next(); }, {"stop", "close", "open b.avi", "play"}, "b.avi",
         false, State::Folder},
        {"Pause during video", pause, {"pause"}, "b.avi", true, State::Folder},
        {"a click on the picture", [&h](TForm1&, RemoteControl&) { h.form2->Panel1Click(); },
         {"stop", "close", "open c.mid", "play"}, "c.mid", false, State::Folder},
        {"Pause during MIDI", pause, {"pause"}, "c.mid", true, State::Folder},
        {"Stop", [](TForm1&, RemoteControl& r) { r.Stop(); }, {"close"}, "", false, State::Idle},
        {"Pause while idle", pause, {}, "", false, State::Idle},
        {"PlayPause while idle", [](TForm1&, RemoteControl& r) { r.PlayPause(); }, {"open a.wav", "play"},
         "a.wav", false, State::Folder},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the step acts, to show afterwards that a lone pause or resume kept the play
        // number.
        const quint64 play = remote.State().play;
        step.act(f, remote);
        h.Deliver();
        EXPECT_EQ(h.TakeCalls(), step.calls);
        const PlayerState& s = remote.State();
        EXPECT_EQ(s.entry, *step.entry ? dir + QLatin1Char('/') + step.entry : QString());
        EXPECT_EQ(s.playing, *step.entry != 0);
        EXPECT_EQ(s.paused, step.paused);
        // The reported flag and the player's own must agree; a new entry after a pause has to
        // clear both.
        EXPECT_EQ(f.MediaPlayer1->Paused(), step.paused);
        EXPECT_EQ(ControlMismatch(f, step.controls), "");
        // A pause or a resume is the same play.
        if (step.calls == QStringList{"pause"} || step.calls == QStringList{"resume"}) {
            EXPECT_EQ(s.play, play);
        }
        EXPECT_THAT(h.notes.messages, ::testing::IsEmpty());
    }
}

TEST(RemoteControlTest, PositionLengthAndVolumeComeFromThePlayer) {
    WindowHarness h;
    TForm1& f = *h.form1;
    RemoteControl remote(&f);
    h.OpenFolder({"a.wav", "b.wav"});
    // The script's values come back multiplied by a million: a length of 2.5 is reported as
    // 2'500'000 and a position of 1.25 as 1'250'000.
    h.script->length = 2.5;
    h.script->position = 1.25;
    EXPECT_EQ(remote.Position(), 0);  // idle
    // -1 means that no length is known, both while idle and for a playing entry whose length the
    // device cannot tell.
    EXPECT_EQ(remote.State().length, -1);
    f.Button4Click();
    EXPECT_EQ(remote.State().length, 2'500'000);
    EXPECT_EQ(remote.Position(), 1'250'000);
    h.script->length.reset();  // unknown for the next entry
    h.EndPlay();
    EXPECT_EQ(remote.State().length, -1);

    // Created after the run has started, so only the volume changes below are counted.
    QSignalSpy changes(&remote, &RemoteControl::StateChanged);
    const struct {
        // Values outside 0 to 1 are clamped: -1 becomes 0 and 2 becomes 1. NaN expects 1 because
        // the row before it left 1, so the order of rows matters.
        double set, expect;
    } volumes[] = {{0.25, 0.25}, {-1, 0}, {2, 1}, {std::nan(""), 1}, {0.5, 0.5}};
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.set);
        remote.SetVolume(v.set);
        EXPECT_EQ(remote.State().volume, v.expect);
        EXPECT_EQ(h.script->volume, v.expect);
    }
    EXPECT_EQ(changes.size(), 4);  // NaN changes nothing
    // Kept for the files that follow.
    f.Button4Click();
    // The click above stopped the run. -1 is a value SetVolume never passes on, so finding 0.5
    // after the next start shows that the volume was sent to the device again.
    h.script->volume = -1;
    f.Button4Click();
    EXPECT_EQ(h.script->volume, 0.5);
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
    // On a halted run this click ends the run instead of starting a new one.
    f.Button4Click();
    // A default PlayerState with only canPlay set: whatever the run had changed must be back at
    // its default.
    PlayerState idle;
    idle.canPlay = true;
    EXPECT_EQ(remote.State(), idle);
}

TEST(PlayerStateTest, FileUrlKeepsEveryByteAndTheTitleIsValidText) {
    // Paths are given as bytes because some are not valid UTF-8. In the URL a bare # or ? would
    // end the path and a bare % would start an escape, so these are encoded, while the slashes
    // stay.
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
        // The title is the last part of the path with each stray byte shown as U+FFFD, so unlike
        // the URL it cannot be turned back into the name.
        EXPECT_EQ(DisplayName(path), c.title);
        // Valid text survives UTF-8 (a D-Bus string) unchanged.
        EXPECT_EQ(QString::fromUtf8(DisplayName(path).toUtf8()), DisplayName(path));
    }
}

} // namespace

// The two kinds of run, driven through the real windows with a scripted
// media device: the order of calls, the window states and the messages.

#include "ControlStates.h"
#include "WindowHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <random>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. An empty string from ControlMismatch means that the controls agree with the state.
#define EXPECT_STATE(form, state) EXPECT_EQ(ControlMismatch(form, state), "")

// The harness must stay declared before the two references: members are initialised in declaration
// order, and both are bound to windows that it holds. GoogleTest builds a new fixture for each
// test, so runs, calls and messages do not carry over between tests.
class RunTest : public ::testing::Test {
protected:
    WindowHarness h;
    TForm1& f = *h.form1;
    TForm2& v = *h.form2;

    // Writes full paths straight into the list widget, without the file list or the add button.
    // Nothing here checks that the files exist.
    void AddToPlaylist(const QString& dir, const QStringList& names) {
        for (const QString& n : names) f.ListBox1->addItem(dir + QLatin1Char('/') + n);
    }
};

TEST_F(RunTest, StartingOnAnEmptyListDoesNothing) {
    h.OpenFolder({});
    f.Button4Click();
    f.Button3Click();
    h.Deliver();
    EXPECT_THAT(h.TakeCalls(), IsEmpty());
    EXPECT_THAT(h.notes.messages, IsEmpty());
    EXPECT_STATE(f, State::Idle);
}

// The files are given out of order to show that the run follows the list, which sorts without
// regard to case: A.wav, b.avi, c.mid. Each end of play closes the device before the next entry is
// opened. After index 2 there is no entry left, so the last end gives only a close, and the
// finished message follows.
TEST_F(RunTest, FolderRunPlaysEveryEntryInListOrderThenFinishes) {
    h.OpenFolder({"c.mid", "A.wav", "b.avi"});
    f.Button4Click();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("open A.wav", "play"));
    EXPECT_STATE(f, State::Folder);
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), "-A.wav-");

    h.EndPlay();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("close", "open b.avi", "play"));
    EXPECT_EQ(f.PlayIndex, 1);
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), "-b.avi-");
    EXPECT_EQ(v.size(), QSize(320, 240));
    EXPECT_EQ(v.Panel1->size(), QSize(320, 240));

    h.EndPlay();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("close", "open c.mid", "play"));
    EXPECT_FALSE(v.isVisible());
    EXPECT_STATE(f, State::Folder);

    h.EndPlay();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("close"));
    EXPECT_THAT(h.notes.messages, ElementsAre(kFinished));
    EXPECT_STATE(f, State::Idle);
    EXPECT_FALSE(v.isVisible());
}

TEST_F(RunTest, OneEntryListPlaysItThenFinishes) {
    h.OpenFolder({"only.mp3"});
    f.Button4Click();
    h.EndPlay();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("open only.mp3", "play", "close"));
    EXPECT_THAT(h.notes.messages, ElementsAre(kFinished));
    EXPECT_STATE(f, State::Idle);
}

// The hook runs while the message is being shown and records what holds at that moment. The flags
// start out false, so the test also fails if no message comes.
TEST_F(RunTest, FinishedMessageIsShownBeforeTheRunReturnsToIdle) {
    h.OpenFolder({"a.avi"});
    f.Button4Click();
    bool runningWhileShown = false, openWhileShown = false, windowWhileShown = false;
    h.notes.onMessage = [&](const QString&) {
        runningWhileShown = f.FolderRunning;
        openWhileShown = f.MediaPlayer1->IsOpen();
        windowWhileShown = v.isVisible();
    };
    h.EndPlay();
    EXPECT_TRUE(runningWhileShown);
    EXPECT_TRUE(openWhileShown);
    EXPECT_TRUE(windowWhileShown);
    EXPECT_STATE(f, State::Idle);
    EXPECT_FALSE(v.isVisible());
}

// Stopping closes the device without a "stop" call. The stopped play's notification is still
// handled by Deliver(); if it were taken for a normal end, "open b.wav" would follow the close.
TEST_F(RunTest, StopReturnsToIdleAndTheStoppedPlaysNotificationIsIgnored) {
    h.OpenFolder({"a.avi", "b.wav"});
    f.Button4Click();
    h.TakeCalls();
    f.Button4Click();
    EXPECT_STATE(f, State::Idle);
    EXPECT_FALSE(v.isVisible());
    h.Deliver();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("close"));
    EXPECT_THAT(h.notes.messages, IsEmpty());
    EXPECT_STATE(f, State::Idle);
}

// Next only stops the device; the notification of that stop then advances the run as a natural end
// would. That is why "stop" comes before "close", and why next on the last entry finishes the run
// with its message.
TEST_F(RunTest, NextStopsThePlayAndTheNotificationAdvances) {
    h.OpenFolder({"a.wav", "b.wav"});
    f.Button4Click();
    h.TakeCalls();
    f.BitBtn3Click();
    h.Deliver();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("stop", "close", "open b.wav", "play"));
    f.BitBtn3Click();
    h.Deliver();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("stop", "close"));
    EXPECT_THAT(h.notes.messages, ElementsAre(kFinished));
    EXPECT_STATE(f, State::Idle);
}

// Previous from each position: which entry plays next.
TEST_F(RunTest, PreviousPlaysTheEntryBeforeOrTheFirstAgain) {
    // Previous moves the index back by two, because the notification that follows adds one: from 2
    // it goes to 0 and then 1, which is b.wav. From 0 it goes to -1 and then 0, so the first entry
    // plays again.
    struct Case { int from; const char* expected; };
    for (Case c : {Case{0, "open a.wav"}, Case{1, "open a.wav"}, Case{2, "open b.wav"}}) {
        SCOPED_TRACE(c.from);
        h.OpenFolder({"a.wav", "b.wav", "c.wav"});
        f.Button4Click();
        for (int i = 0; i < c.from; ++i) h.EndPlay();
        h.TakeCalls();
        f.BitBtn4Click();
        h.Deliver();
        EXPECT_THAT(h.TakeCalls(), ElementsAre("stop", "close", c.expected, "play"));
        EXPECT_EQ(f.PlayIndex, c.from == 0 ? 0 : c.from - 1);
        f.Button4Click();
        h.Deliver();
        EXPECT_STATE(f, State::Idle);
    }
}

// From index 1 the two requests give -1 and then -3. The single advance that follows would give
// -2, so it has to be raised to 0 before the list is read; a.wav then plays.
TEST_F(RunTest, TwoPreviousRequestsBeforeTheNotificationStayInsideTheList) {
    h.OpenFolder({"a.wav", "b.wav"});
    f.Button4Click();
    h.EndPlay();
    h.TakeCalls();
    // Both requests are handled before the stopped play's notification.
    f.BitBtn4Click();
    f.BitBtn4Click();
    h.Deliver();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("stop", "stop", "close", "open a.wav", "play"));
    EXPECT_EQ(f.PlayIndex, 0);
    EXPECT_STATE(f, State::Folder);
}

TEST_F(RunTest, AFirstEntryThatCannotBeOpenedNeverStartsTheRun) {
    h.OpenFolder({"bad.avi", "good.wav"});
    h.script->failingOpens = {"bad.avi"};
    // Repeated because a failed start must leave nothing behind: a run flag left set would turn
    // the next click into a stop, and no second message would come.
    for (int attempt = 0; attempt < 3; ++attempt) {
        f.Button4Click();
        h.Deliver();
        EXPECT_STATE(f, State::Idle);
        EXPECT_FALSE(v.isVisible());
    }
    EXPECT_THAT(h.notes.messages, ElementsAre(kCannotPlay, kCannotPlay, kCannotPlay));
    EXPECT_THAT(h.notes.errors, IsEmpty());
}

// The run does not skip the bad entry: it stays active at index 1 with nothing playing, and so no
// notification will come to move it on. Only the run button leads out of this state.
TEST_F(RunTest, ALaterEntryThatCannotBeOpenedHaltsTheRunThere) {
    h.OpenFolder({"a.wav", "b.avi", "c.wav"});
    h.script->failingOpens = {"b.avi"};
    f.Button4Click();
    h.EndPlay();
    EXPECT_THAT(h.notes.messages, ElementsAre(kCannotPlay));
    EXPECT_STATE(f, State::Folder);
    EXPECT_EQ(f.PlayIndex, 1);
    // Shown for its extension before the open, with the previous entry's caption.
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), "-a.wav-");
    // Drops the calls made so far, so that the empty list checked below speaks for next and
    // previous alone.
    h.TakeCalls();

    // Nothing is open: next and previous report the not-open error.
    f.BitBtn3Click();
    f.BitBtn4Click();
    f.BitBtn4Click();
    h.Deliver();
    EXPECT_EQ(h.notes.errors.size(), 3);
    // value(0) gives an empty string if there are no errors, so the check fails instead of reading
    // past the end of the list.
    EXPECT_EQ(h.notes.errors.value(0), Dialogs::FormatErrorText(Texts::MediaNotOpen()));
    EXPECT_THAT(h.TakeCalls(), IsEmpty());
    // Previous moves the index before the device reports its error. Next leaves it at 1, then the
    // two previous clicks take it to -1 and -3, and with no notification nothing brings it back
    // into the list.
    EXPECT_EQ(f.PlayIndex, -3);
    EXPECT_STATE(f, State::Folder);

    // A click on the picture does the same.
    v.Panel1Click();
    EXPECT_EQ(h.notes.errors.size(), 4);

    f.Button4Click();
    h.Deliver();
    EXPECT_STATE(f, State::Idle);
    EXPECT_FALSE(v.isVisible());
}

TEST_F(RunTest, TheVideoWindowFollowsEachEntrysExtension) {
    h.OpenFolder({"1.avi", "2.mp3", "3.MPG", "4.dat", "5.wav"});
    QList<bool> visibleAtOpen;
    // Records the window at the moment of the open, which the check after EndPlay() cannot see,
    // because by then the entry is already playing.
    h.script->onOpen = [&](const QString&) { visibleAtOpen << v.isVisible(); };
    f.Button4Click();
    QList<bool> visibleWhilePlaying{v.isVisible()};
    for (int i = 0; i < 4; ++i) {
        h.EndPlay();
        visibleWhilePlaying << v.isVisible();
    }
    // At start the window follows the open; later entries show or hide it first.
    EXPECT_EQ(visibleAtOpen, (QList<bool>{false, false, true, true, false}));
    EXPECT_EQ(visibleWhilePlaying, (QList<bool>{true, false, true, true, false}));
}

TEST_F(RunTest, ZoomIsReadAtEachEntryAndTheEntryOnScreenKeepsItsSize) {
    h.OpenFolder({"a.avi", "b.avi", "c.avi"});
    h.script->videoSize = QSize(352, 240);
    f.Button4Click();
    EXPECT_EQ(v.size(), QSize(352, 240));
    // The entry on screen must not react to the change; the new zoom counts from the next open.
    // Index 1 doubles the size, so 352 by 240 becomes 704 by 480 for b.avi.
    f.ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(v.size(), QSize(352, 240));
    h.EndPlay();
    EXPECT_EQ(v.size(), QSize(704, 480));
    EXPECT_EQ(v.Panel1->size(), QSize(704, 480));
    EXPECT_EQ(h.script->displayRect, QRect(0, 0, 704, 480));
    f.ComboBox1->setCurrentIndex(0);
    h.EndPlay();
    // Each open starts again from the natural size: zoom never compounds.
    EXPECT_EQ(v.size(), QSize(352, 240));
}

TEST_F(RunTest, ResizingKeepsTheVideoWindowsTopLeftCorner) {
    h.OpenFolder({"a.avi", "b.avi"});
    f.Button4Click();
    const QPoint corner = v.pos();
    // Zooming to double makes the second entry resize the window, from 320 by 240 to 640 by 480.
    // Without a change of size the position check would prove little.
    f.ComboBox1->setCurrentIndex(1);
    h.EndPlay();
    EXPECT_EQ(v.pos(), corner);
    EXPECT_EQ(v.size(), QSize(640, 480));
}

TEST_F(RunTest, AudioEntriesLeaveTheWindowSizeAsItWas) {
    h.OpenFolder({"a.avi", "b.wav"});
    f.Button4Click();
    h.EndPlay();
    EXPECT_EQ(v.size(), QSize(320, 240));
    EXPECT_EQ(v.windowTitle(), "-b.wav-");
}

TEST_F(RunTest, OpeningAnotherDirectoryDuringAFolderRunGoesOnByPosition) {
    // The run keeps only its index, not the list it began with. It stands at 3 when the directory
    // changes and goes on to 4: with five files that is 5.wav, with four it is past the end and
    // the run finishes.
    struct Case { QStringList second; QString expected; };
    for (const Case& c : {Case{{"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}, "open 5.wav"},
                          Case{{"1.wav", "2.wav", "3.wav", "4.wav"}, ""}}) {
        // Both cases share one harness, so the finished message of an earlier case must not be
        // counted in a later one.
        h.notes.messages.clear();
        h.OpenFolder({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"});
        f.Button4Click();
        for (int i = 0; i < 3; ++i) h.EndPlay();
        EXPECT_EQ(f.PlayIndex, 3);
        h.OpenFolder(c.second);
        h.TakeCalls();
        h.EndPlay();
        if (c.expected.isEmpty()) {
            EXPECT_THAT(h.TakeCalls(), ElementsAre("close"));
            EXPECT_THAT(h.notes.messages, ElementsAre(kFinished));
            EXPECT_STATE(f, State::Idle);
        } else {
            EXPECT_THAT(h.TakeCalls(), ElementsAre("close", c.expected, "play"));
            // Bare names resolve against the directory now shown.
            EXPECT_TRUE(h.script->openFile.startsWith(h.dirs.back()->path()));
            // Stops the run that is still active. The other branch has already ended in idle.
            f.Button4Click();
            h.Deliver();
        }
    }
}

TEST_F(RunTest, PlaylistRunPlaysFullPathsWithThemAsCaption) {
    const QString dir = h.OpenFolder({"x.mpeg", "y.wav"});
    h.OpenFolder({});  // the playlist does not depend on the directory shown
    // The order differs from the directory's, so the run has to follow the playlist: y.wav at 0,
    // x.mpeg at 1. Previous then returns to 0, the first next goes to 1 and the second runs past
    // the end and finishes.
    AddToPlaylist(dir, {"y.wav", "x.mpeg"});
    f.Button3Click();
    EXPECT_STATE(f, State::Playlist);
    h.EndPlay();
    EXPECT_EQ(v.windowTitle(), "-" + dir + "/x.mpeg-");
    EXPECT_EQ(h.script->openFile, dir + "/x.mpeg");
    f.BitBtn2Click();
    h.Deliver();
    EXPECT_EQ(h.script->openFile, dir + "/y.wav");
    f.BitBtn1Click();
    h.Deliver();
    f.BitBtn1Click();
    h.Deliver();
    EXPECT_THAT(h.notes.messages, ElementsAre(kFinished));
    EXPECT_STATE(f, State::Idle);
}

TEST_F(RunTest, StoppingOneKindAndStartingTheOtherBeginsItsListAtTheTop) {
    const QString dir = h.OpenFolder({"a.wav", "b.wav"});
    AddToPlaylist(dir, {"p0.wav", "p1.wav"});
    // The playlist entries need files on disk, but they are made only after the directory was
    // opened. Opening for writing creates an empty file, and the temporary QFile closes it again.
    for (const char* n : {"p0.wav", "p1.wav"}) QFile(dir + "/" + QLatin1String(n)).open(QIODevice::WriteOnly);
    f.Button4Click();
    h.EndPlay();
    // Stop and start the other kind before the stopped play's notification
    // has been handled.
    f.Button4Click();
    f.Button3Click();
    // Handles the notification left over from the folder run. If the playlist run took it for its
    // own, it would already be at index 1 with p1.wav open.
    h.Deliver();
    EXPECT_STATE(f, State::Playlist);
    EXPECT_EQ(f.PlayIndex, 0);
    EXPECT_EQ(h.script->openFile, dir + "/p0.wav");
    h.EndPlay();
    EXPECT_EQ(h.script->openFile, dir + "/p1.wav");
}

TEST_F(RunTest, AClickOnThePictureSkipsToTheNextEntry) {
    h.OpenFolder({"a.avi", "b.avi"});
    f.Button4Click();
    h.TakeCalls();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Sent to the panel as real mouse events, which also tests the connection from the click to
    // the skip, unlike a direct call of Panel1Click().
    QCoreApplication::sendEvent(v.Panel1, &press);
    QCoreApplication::sendEvent(v.Panel1, &release);
    h.Deliver();
    EXPECT_THAT(h.TakeCalls(), ElementsAre("stop", "close", "open b.avi", "play"));
}

TEST_F(RunTest, ClosingTheVideoWindowOnlyHidesItAndTheRunGoesOn) {
    h.OpenFolder({"a.avi", "b.avi"});
    f.Button4Click();
    EXPECT_TRUE(v.isVisible());
    // Closing the window must not end the run or destroy the window, since the next video entry
    // shows it again.
    v.close();
    EXPECT_FALSE(v.isVisible());
    EXPECT_STATE(f, State::Folder);
    h.EndPlay();
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), "-b.avi-");
}

// Thousands of random clicks and notifications against a small model of the
// runs: after every step at most one run is active, the controls match the
// table, and the device is playing exactly the entry the model expects.
TEST_F(RunTest, RandomClicksAndNotificationsAgreeWithAModel) {
    const QString dir = h.OpenFolder({"0.wav", "1.avi", "2.wav", "3.wav"});
    const QStringList files{"0.wav", "1.avi", "2.wav", "3.wav"};
    for (const QString& n : files) f.ListBox1->addItem(dir + "/" + n);
    // A second 1.avi at index 4 gives two rows the same path, so a run that found its place by
    // name instead of by position would fall out of step with the model.
    f.ListBox1->addItem(dir + "/1.avi");
    h.script->failingOpens = {"3.wav"};
    const QStringList playlist{"0.wav", "1.avi", "2.wav", "3.wav", "1.avi"};

    // What the windows should show after a step. The state can be a run while nothing plays: that
    // is a run halted at 3.wav, which cannot be opened. The defaults describe idle, so assigning
    // Model{} also serves as a stop.
    struct Model {
        State state = State::Idle;
        int index = 0;
        bool playing = false;
    } m;
    // A fixed seed, with the generator's output used directly, gives the same clicks on each run.
    // The step number in a failure message is therefore enough to find it again.
    std::mt19937 rng(20261215);
    auto listOf = [&](State s) { return s == State::Folder ? files : playlist; };
    auto play = [&](State s, int i) {  // open-and-play of entry i; false when it cannot open
        const bool ok = listOf(s)[i] != "3.wav";
        m.playing = ok;
        return ok;
    };
    // Mirrors the handling of an end-of-play notification. After previous at index 0 the index is
    // -1, so it becomes 0 and the first entry plays again. An entry that cannot be opened keeps
    // the state and index but leaves nothing playing. Past the end, everything returns to idle,
    // including the index.
    auto advance = [&] {
        m.index = std::max(m.index + 1, 0);
        if (m.index < listOf(m.state).size()) {
            play(m.state, m.index);
        } else {
            m.state = State::Idle;
            m.index = 0;
            m.playing = false;
        }
    };

    for (int step = 0; step < 4000; ++step) {
        const int action = int(rng() % 7);
        switch (action) {
        case 0:  // folder run button
        case 1:  // playlist run button
        {
            const State kind = action == 0 ? State::Folder : State::Playlist;
            QPushButton* own = action == 0 ? f.Button4 : f.Button3;
            // A disabled button ignores the click, so the model must skip it too.
            if (!own->isEnabled()) break;
            own->click();
            // The button of the active kind stops its run. Otherwise the click starts one, and the
            // model changes state only if entry 0 opens.
            if (m.state == kind) {
                m = Model{};
            } else if (play(kind, 0)) {
                m.state = kind;
                m.index = 0;
            }
            break;
        }
        case 2:  // next
        case 3:  // previous
        {
            // When idle this picks the folder run's buttons, and the check below skips them if
            // they are disabled.
            QPushButton* button = m.state == State::Playlist ? (action == 2 ? f.BitBtn1 : f.BitBtn2)
                                                             : (action == 2 ? f.BitBtn3 : f.BitBtn4);
            if (!button->isEnabled()) break;
            button->click();
            // Changed before the advance, in the order the windows use. From 2 it becomes 0 and
            // the advance makes it 1. In a halted run no advance follows, so repeated clicks take
            // it from 3 to 1, -1 and -3.
            if (action == 3) m.index = m.index != 0 ? m.index - 2 : -1;
            h.Deliver();
            // Only a play that was under way sends a notification when stopped. In a halted run
            // the click just gives an error and the model stays where it is.
            if (m.playing) {
                m.playing = false;
                advance();
            }
            break;
        }
        case 4:  // zoom
            f.ComboBox1->setCurrentIndex(int(rng() % 2));
            break;
        // Takes the two remaining values, 5 and 6, so plays end more often than any single button
        // is clicked and the runs get through their lists.
        default:  // the play reaches its end
            h.EndPlay();
            if (m.playing) {
                m.playing = false;
                advance();
            }
            break;
        }
        // Handles what is still queued, such as the notification of a play just stopped, so that
        // the comparison is made at rest.
        h.Deliver();
        ASSERT_FALSE(f.FolderRunning && f.PlaylistRunning) << "step " << step;
        ASSERT_EQ(ControlMismatch(f, m.state), "") << "step " << step;
        ASSERT_EQ(f.PlayIndex, m.index) << "step " << step;
        ASSERT_EQ(h.script->playing, m.playing) << "step " << step;
        if (m.playing) {
            // Checked only while something plays. The folder run's bare names must have been
            // resolved against the directory, so both kinds compare as full paths.
            ASSERT_EQ(h.script->openFile, dir + "/" + listOf(m.state)[m.index]) << "step " << step;
            ASSERT_EQ(v.isVisible(), listOf(m.state)[m.index].endsWith(".avi")) << "step " << step;
        }
    }
}

} // namespace

TEST_F(RunTest, TheDevicesLearnWhenARunThatMayPlayMidiStartsAndEnds) {
    // What the devices load in the background for a run (the MIDI soundfont)
    // follows the run: told at its start whether it holds a MIDI entry, and
    // told again when it has ended, however it ended.
    enum class End { Played, Stopped, NeverStarted };
    struct Case {
        const char* what;
        // A MIDI entry counts wherever it stands in the list and in either letter case: b.mid in
        // second place and a.MID both give "starts midi".
        QStringList files;
        QStringList failing;
        End end;
        QStringList runs;
    };
    const Case cases[] = {
        {"no MIDI, played to the end", {"a.wav", "b.mp3"}, {}, End::Played, {"starts", "ended"}},
        {"MIDI later in the list, played to the end", {"a.wav", "b.mid"}, {}, End::Played, {"starts midi", "ended"}},
        {"MIDI, stopped", {"a.MID", "b.wav"}, {}, End::Stopped, {"starts midi", "ended"}},
        {"a first entry that cannot be opened", {"a.mid"}, {"a.mid"}, End::NeverStarted, {"starts midi", "ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The harness is shared by the cases, so the recorded runs, the messages and the failing
        // names are set afresh for each.
        h.script->runs.clear();
        h.notes.messages.clear();
        h.script->failingOpens = QSet<QString>(c.failing.begin(), c.failing.end());
        h.OpenFolder(c.files);
        f.Button4Click();
        // NeverStarted needs no branch: the click above has already failed to open the first
        // entry, and "ended" must still follow "starts midi". The loop for Played goes by the run
        // flag, not by a count, so it fits lists of different lengths.
        if (c.end == End::Played)
            while (f.FolderRunning) h.EndPlay();
        else if (c.end == End::Stopped)
            f.Button4Click();
        h.Deliver();
        EXPECT_EQ(h.script->runs, c.runs);
        EXPECT_STATE(f, State::Idle);
    }
}

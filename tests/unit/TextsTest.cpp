// The texts a user sees when something goes wrong: each error case reached
// the way a user reaches it, and the text the default error display shows.
// The expected texts come from Texts.h; the part of each that is the
// player's own wording must be Japanese (only a path and the system's own
// description of a failure may be in other letters).

#include "Application.h"
#include "ControlStates.h"
#include "Texts.h"
#include "WindowHarness.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct ErrorCase {
    const char* name;
    // Brings the window to the case and does what the user does; returns the
    // text expected and the parts of it the system supplies.
    std::function<std::pair<QString, QStringList>(WindowHarness&)> act;
};

// A run halted on an entry that could not be opened: nothing is open.
void HaltRun(WindowHarness& h, State run) {
    const QString dir = h.OpenFolder({"a.wav", "b.avi"});
    h.script->failingOpens = {"b.avi"};
    if (run == State::Playlist) {
        h.form1->ListBox1->addItems({dir + "/a.wav", dir + "/b.avi"});
        h.form1->Button3->click();
    } else {
        h.form1->Button4->click();
    }
    h.EndPlay();
    ASSERT_EQ(ControlMismatch(*h.form1, run), "");
    ASSERT_EQ(h.notes.messages, QStringList{kCannotPlay});
}

std::pair<QString, QStringList> NotOpenAfter(WindowHarness& h, State run, const std::function<void()>& click) {
    HaltRun(h, run);
    click();
    return {Texts::MediaNotOpen(), {}};
}

const ErrorCase kErrorCases[] = {
    {"next on a halted folder run",
     [](WindowHarness& h) { return NotOpenAfter(h, State::Folder, [&] { h.form1->BitBtn3->click(); }); }},
    {"previous on a halted folder run",
     [](WindowHarness& h) { return NotOpenAfter(h, State::Folder, [&] { h.form1->BitBtn4->click(); }); }},
    {"next on a halted playlist run",
     [](WindowHarness& h) { return NotOpenAfter(h, State::Playlist, [&] { h.form1->BitBtn1->click(); }); }},
    {"previous on a halted playlist run",
     [](WindowHarness& h) { return NotOpenAfter(h, State::Playlist, [&] { h.form1->BitBtn2->click(); }); }},
    {"a click on the picture of a halted run",
     [](WindowHarness& h) {
         return NotOpenAfter(h, State::Folder, [&] { QTest::mouseClick(h.form2->Panel1, Qt::LeftButton); });
     }},
    {"a folder that has gone, opened in the folder list",
     [](WindowHarness& h) {
         const QString dir = h.OpenFolder({});
         const QString gone = dir + "/gone";
         QDir().mkdir(gone);
         h.form1->DirectoryListBox1->SetDirectory(dir);
         h.form1->DirectoryListBox1->SetDirectory(QDir::tempPath());
         h.form1->DirectoryListBox1->SetDirectory(dir);  // rows again, "gone" among them
         const auto rows = h.form1->DirectoryListBox1->findItems("gone", Qt::MatchExactly);
         EXPECT_EQ(rows.size(), 1);
         QDir().rmdir(gone);
         h.form1->DirectoryListBox1->setCurrentItem(rows.value(0));
         QTest::keyClick(h.form1->DirectoryListBox1, Qt::Key_Return);
         const QString reason = SystemReason(ENOENT);
         return std::pair{Texts::CannotOpenFolder(gone, reason), QStringList{gone, reason}};
     }},
    {"a drive that cannot be entered",
     [](WindowHarness& h) {
         const QString dir = h.OpenFolder({});
         const QString missing = dir + "/unmounted";
         TDriveComboBox& box = *h.form1->DriveComboBox1;
         box.SetDrives({{"/", "/"}, {missing, missing + " [usb]"}});
         box.setCurrentIndex(1);
         emit box.activated(1);
         const QString reason = SystemReason(ENOENT);
         return std::pair{Texts::CannotOpenDrive(missing, reason), QStringList{missing, reason}};
     }},
    {"an error that says nothing about itself",
     [](WindowHarness&) {
         Application::Guard([] { throw 42; });
         return std::pair{Texts::UnknownError(), QStringList{}};
     }},
};

TEST(ErrorTexts, EachUserVisibleErrorShowsItsJapaneseText) {
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        WindowHarness h;
        const auto [text, fromSystem] = c.act(h);
        h.Deliver();
        EXPECT_THAT(h.notes.errors, ::testing::ElementsAre(Dialogs::FormatErrorText(text)));
        QString own = text;
        for (const QString& part : fromSystem) own.remove(part);
        EXPECT_FALSE(own.contains(latin)) << own.toStdString();
        EXPECT_FALSE(own.trimmed().isEmpty());
    }
}

// A folder that cannot be read for want of permission (root reads them all).
TEST(ErrorTexts, AFolderWithoutPermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    WindowHarness h;
    const QString dir = h.OpenFolder({});
    const QString locked = dir + "/locked";
    QDir().mkdir(locked);
    ::chmod(EncodeFileName(locked).constData(), 0);
    try {
        h.form1->DirectoryListBox1->SetDirectory(locked);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), Texts::CannotOpenFolder(locked, SystemReason(EACCES)));
    }
    ::chmod(EncodeFileName(locked).constData(), 0755);
}

} // namespace

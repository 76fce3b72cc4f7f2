// The drive box with a made-up list of drives over a temporary tree, chained
// to the two lists as the main window chains them.
#include "RecordingNotifier.h"
#include "TDirectoryListBox.h"
#include "TDriveComboBox.h"
#include "TFileListBox.h"
#include "TempTree.h"
#include "Texts.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks that the drive box, the directory list, the file list and the process's current directory
// move together. The fixture lays out a temporary tree whose sub-directories pose as drives, Start
// chains the box to the directory list and that to the file list, and Choose plays the user's
// part. Changes are then made from either end: a choice in the box must reach both lists, and a
// move in the directory list must come back to the box. Errors are collected in the notifier,
// where a test can compare them.
class DriveComboBoxTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so each has a fresh tree. Drive 0 is "/" and contains
    // the other three, which means a path such as usb/album lies on two drives and must be
    // assigned to the one with the longer root.
    void SetUp() override {
        for (const char* dir : {"usb", "usb/album", "usb/album/disc2", "card", "gone"}) tree.Dir(dir);
        for (const char* file : {"usb/a.mp3", "usb/album/b.mp3", "card/c.wav", "card/notes.txt"}) tree.File(file);
        drives.SetDrives({{"/", "/"},
                          {tree.Path("usb"), tree.Path("usb") + " [stick]"},
                          {tree.Path("card"), tree.Path("card")},
                          {tree.Path("gone"), tree.Path("gone")}});
    }

    // The main window's start-up order.
    void Start(const QString& directory) {
        SetCurrentDirectory(directory);
        dirs.SetFileList(&files);
        drives.SetDirList(&dirs);
        files.SetMask("*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat");
        // Comes last because the lists, the box and the mask must be in place for this one call to
        // fill them.
        dirs.SetDirectory(CurrentDirectory());
    }

    // A choice in the box, as the user makes it.
    void Choose(int index) {
        // QComboBox does not emit activated for an index set by code, so the signal is sent by
        // hand.
        drives.setCurrentIndex(index);
        emit drives.activated(index);
    }

    // Declared before the widgets, so it is constructed ahead of them and outlives them.
    RecordingNotifier notifier;
    TempTree tree;
    TDriveComboBox drives;
    TDirectoryListBox dirs;
    TFileListBox files;
};

TEST_F(DriveComboBoxTest, StartUpShowsTheWorkingDirectoryEverywhere) {
    const struct Case {
        const char* directory;
        // The index expected in the box; the empty name is the tree itself, which lies only under
        // "/" and so gives 0.
        int drive;
    } cases[] = {{"usb/album/disc2", 1}, {"usb", 1}, {"card", 2}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        TDirectoryListBox freshDirs;
        TFileListBox freshFiles;
        SetCurrentDirectory(tree.Path(c.directory));
        freshDirs.SetFileList(&freshFiles);
        drives.SetDirList(&freshDirs);
        freshFiles.SetMask("*.mp3;*.wav");
        freshDirs.SetDirectory(CurrentDirectory());
        const QString expected = c.directory[0] ? tree.Path(c.directory) : tree.Path();
        EXPECT_EQ(freshDirs.Directory(), expected);
        EXPECT_EQ(freshFiles.Directory(), expected);
        EXPECT_EQ(CurrentDirectory(), expected);
        EXPECT_EQ(drives.currentIndex(), c.drive);
        // The box outlives this round's lists, so it must let go of freshDirs before that is
        // destroyed.
        drives.SetDirList(nullptr);
    }
}

TEST_F(DriveComboBoxTest, ChoosingADriveMovesTheListsToIt) {
    Start(tree.Path());
    files.setCurrentRow(0);
    Choose(1);
    EXPECT_EQ(dirs.Directory(), tree.Path("usb"));
    EXPECT_EQ(files.Directory(), tree.Path("usb"));
    EXPECT_EQ(CurrentDirectory(), tree.Path("usb"));
    // Only a.mp3 counts; b.mp3 is one level deeper.
    EXPECT_EQ(files.Count(), 1);
    EXPECT_EQ(files.FileName(), "");
    EXPECT_EQ(drives.currentText(), tree.Path("usb") + " [stick]");

    Choose(2);
    EXPECT_EQ(dirs.Directory(), tree.Path("card"));
    EXPECT_EQ(files.Item(0), "c.wav");
    EXPECT_EQ(drives.CurrentDrive(), tree.Path("card"));
    EXPECT_TRUE(notifier.errors.isEmpty());
}

TEST_F(DriveComboBoxTest, EachDriveKeepsTheDirectoryLastVisitedOnIt) {
    Start(tree.Path("usb"));
    // Moves within drive 1 without touching the box; returning to that drive must lead here and
    // not to its root.
    dirs.SetDirectory(tree.Path("usb/album"));
    Choose(2);
    EXPECT_EQ(dirs.Directory(), tree.Path("card"));
    Choose(1);
    EXPECT_EQ(dirs.Directory(), tree.Path("usb/album"));
    EXPECT_EQ(files.Item(0), "b.mp3");

    // When that directory has gone, the drive's root is next best.
    dirs.SetDirectory(tree.Path("usb/album/disc2"));
    Choose(2);
    // Removed while drive 2 is current, so the loss is met only on the way back.
    tree.Remove("usb/album/disc2");
    Choose(1);
    EXPECT_EQ(dirs.Directory(), tree.Path("usb"));
    EXPECT_TRUE(notifier.errors.isEmpty());
}

TEST_F(DriveComboBoxTest, BoxFollowsTheDirectoryList) {
    Start(tree.Path());
    EXPECT_EQ(drives.currentIndex(), 0);
    dirs.SetDirectory(tree.Path("card"));
    EXPECT_EQ(drives.currentIndex(), 2);
    dirs.SetDirectory(tree.Path("usb/album"));
    EXPECT_EQ(drives.currentIndex(), 1);
    // Following never counts as a choice.
    QSignalSpy activated(&drives, &QComboBox::activated);
    // The box really changes here, from 1 to 2, so a count of 0 is not just the result of nothing
    // happening.
    dirs.SetDirectory(tree.Path("card"));
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(DriveComboBoxTest, DriveThatCannotBeEnteredIsReportedAndTheListsStay) {
    Start(tree.Path("usb/album"));
    // The selection serves as a witness: a refill of the file list would clear it.
    files.setCurrentRow(0);
    tree.Remove("gone");
    Choose(3);
    EXPECT_EQ(notifier.errors,
              QStringList(Texts::CannotOpenDrive(tree.Path("gone"), "No such file or directory") + "."));
    EXPECT_EQ(drives.currentIndex(), 3);  // shows the chosen drive
    EXPECT_EQ(dirs.Directory(), tree.Path("usb/album"));
    EXPECT_EQ(files.Directory(), tree.Path("usb/album"));
    EXPECT_EQ(files.FileName(), tree.Path("usb/album/b.mp3"));
    EXPECT_EQ(CurrentDirectory(), tree.Path("usb/album"));
}

TEST_F(DriveComboBoxTest, KeyboardChoiceGoesThroughTheSameRoad) {
    Start(tree.Path("usb"));
    drives.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drives));
    // Down goes from index 1 to 2, and here Qt itself emits activated.
    QTest::keyClick(&drives, Qt::Key_Down);
    EXPECT_EQ(drives.currentIndex(), 2);
    EXPECT_EQ(dirs.Directory(), tree.Path("card"));
    QTest::keyClick(&drives, Qt::Key_Down);  // "gone" exists here: it is entered
    EXPECT_EQ(dirs.Directory(), tree.Path("gone"));
}

TEST(DriveComboBoxSystem, ListsTheRootFirstAndSelectsTheWorkingDirectorysDrive) {
    TDriveComboBox drives;
    // Stops here if the list is empty, since front() below needs an element.
    ASSERT_GE(drives.count(), 1);
    EXPECT_EQ(drives.Drives().front().root, "/");
    EXPECT_TRUE(drives.itemText(0).startsWith("/"));
    EXPECT_GE(drives.currentIndex(), 0);
    for (const Drive& drive : drives.Drives()) EXPECT_EQ(drive.caption, drive.caption.trimmed());
}

} // namespace

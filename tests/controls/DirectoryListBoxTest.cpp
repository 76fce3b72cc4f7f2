// The directory list on real directories, driven by mouse and keyboard
// events as the user drives it.
#include "DirectoryRows.h"
#include "Exception.h"
#include "FileMask.h"
#include "RecordingNotifier.h"
#include "TDirectoryListBox.h"
#include "TFileListBox.h"
#include "TempTree.h"
#include "Texts.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// One list row as the tests compare it. The defaulted comparison lets whole lists be checked with
// a single EXPECT_EQ.
struct Row {
    QString caption;
    QString path;
    int level;
    bool operator==(const Row&) const = default;
};
// GoogleTest finds this by argument type and uses it to print the rows when a comparison fails.
void PrintTo(const Row& r, std::ostream* os) {
    *os << '{' << r.caption.toStdString() << ", " << r.path.toStdString() << ", " << r.level << '}';
}

std::vector<Row> Rows(const TDirectoryListBox& list) {
    std::vector<Row> rows;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* item = list.item(i);
        // The level sits in the role after Qt::UserRole, addressed by number here; it has to match
        // the role the list box stores it under.
        rows.push_back({item->text(), item->data(TDirectoryListBox::kPathRole).toString(), item->data(Qt::UserRole + 1).toInt()});
    }
    return rows;
}

// Ancestor rows of `path` (an absolute directory), root first.
std::vector<Row> AncestorRows(const QString& path) {
    std::vector<Row> rows{{"/", "/", 0}};
    QString sofar;
    int level = 0;
    // For "/a/b" the rows are "/" at level 0, "a" with path "/a" at level 1 and "b" with path
    // "/a/b" at level 2. Skipping empty parts drops the one before the leading slash.
    for (const QString& name : path.split('/', Qt::SkipEmptyParts)) {
        sofar += "/" + name;
        rows.push_back({name, sofar, ++level});
    }
    return rows;
}

// Returns -1 when no row has the path; Click and DoubleClick fail the test on that value.
int RowOf(const TDirectoryListBox& list, const QString& path) {
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->data(TDirectoryListBox::kPathRole).toString() == path) return i;
    return -1;
}

// The two lists chained as the main window chains them, shown so that mouse
// and keyboard events reach them.
class DirectoryListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names are chosen for the rules under test: mixed case for the sorting, a dot name
        // that must stay hidden, and a link to a sibling directory. The mask set below matches one
        // file in Music and two in Jazz.
        tree.Dir("Music");
        tree.Dir("Music/rock");
        tree.Dir("Music/Jazz");
        tree.Dir("Music/ambient");
        tree.Dir("Music/.cache");
        tree.Dir("Music/real");
        tree.Link("real", "Music/zlink");
        tree.File("Music/top.mp3");
        tree.File("Music/Jazz/take five.mp3");
        tree.File("Music/Jazz/blue.wav");
        dirs.resize(300, 400);
        dirs.SetFileList(&files);
        files.SetMask("*.mp3;*.wav");
        dirs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dirs));
    }

    // What a window system delivers for a double click: press and release,
    // then the double-click event (QTest's mouseDClick sends only the latter
    // to a widget).
    void DoubleClick(int row) {
        ASSERT_GE(row, 0);
        // The row has to be scrolled into view first, or its centre could lie outside the viewport
        // and the click would miss it.
        dirs.scrollToItem(dirs.item(row));
        const QPoint at = dirs.visualItemRect(dirs.item(row)).center();
        QTest::mouseClick(dirs.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dirs.viewport(), Qt::LeftButton, {}, at);
    }
    void Click(int row) {
        ASSERT_GE(row, 0);
        dirs.scrollToItem(dirs.item(row));
        QTest::mouseClick(dirs.viewport(), Qt::LeftButton, {}, dirs.visualItemRect(dirs.item(row)).center());
    }

    // Members are built in this order and destroyed in reverse, so the notifier and the tree
    // outlive both lists.
    RecordingNotifier notifier;
    TempTree tree;
    TDirectoryListBox dirs;
    TFileListBox files;
};

TEST_F(DirectoryListBoxTest, RowsAreRootAncestorsCurrentThenSortedSubdirectories) {
    dirs.SetDirectory(tree.Path("Music"));
    std::vector<Row> expected = AncestorRows(tree.Path("Music"));
    // Subdirectories are one level below the current directory, whose row is the last of the
    // ancestor rows.
    const int level = expected.back().level + 1;
    // Case is ignored in the order: by character code "Jazz" would come before "ambient". ".cache"
    // is missing because it is hidden, and "zlink" keeps its own path rather than its target's.
    for (const char* sub : {"ambient", "Jazz", "real", "rock", "zlink"})
        expected.push_back({sub, tree.Path("Music/") + sub, level});
    EXPECT_EQ(Rows(dirs), expected);
    // The current directory's row is the selected one.
    EXPECT_EQ(dirs.currentRow(), level - 1);
    EXPECT_TRUE(dirs.item(level - 1)->isSelected());
    EXPECT_EQ(dirs.Directory(), tree.Path("Music"));
    EXPECT_EQ(files.Directory(), tree.Path("Music"));
    // Opening a directory also moves the working directory of the process.
    EXPECT_EQ(CurrentDirectory(), tree.Path("Music"));
}

TEST_F(DirectoryListBoxTest, RootShowsOneRowThenItsVisibleSubdirectories) {
    dirs.SetDirectory("/");
    ASSERT_GT(dirs.count(), 1);
    EXPECT_EQ(dirs.item(0)->text(), "/");
    EXPECT_EQ(dirs.currentRow(), 0);
    for (int i = 1; i < dirs.count(); ++i) {
        EXPECT_FALSE(dirs.item(i)->text().startsWith('.'));
        EXPECT_EQ(dirs.item(i)->data(TDirectoryListBox::kPathRole).toString(), "/" + dirs.item(i)->text());
        // Row 0 is the root itself, so the sorted part starts at row 1 and the first pair to
        // compare is rows 1 and 2.
        if (i > 1) {
            EXPECT_TRUE(LessIgnoringCase(dirs.item(i - 1)->text(), dirs.item(i)->text())) << i;
        }
    }
    EXPECT_EQ(CurrentDirectory(), "/");
}

TEST_F(DirectoryListBoxTest, ClickOnlySelectsDoubleClickOpens) {
    dirs.SetDirectory(tree.Path("Music"));
    const int jazz = RowOf(dirs, tree.Path("Music/Jazz"));

    // A single click moves the selection, while both lists stay on Music.
    Click(jazz);
    EXPECT_EQ(dirs.currentRow(), jazz);
    EXPECT_EQ(dirs.Directory(), tree.Path("Music"));
    EXPECT_EQ(files.Directory(), tree.Path("Music"));

    DoubleClick(jazz);
    EXPECT_EQ(dirs.Directory(), tree.Path("Music/Jazz"));
    EXPECT_EQ(files.Directory(), tree.Path("Music/Jazz"));
    EXPECT_EQ(CurrentDirectory(), tree.Path("Music/Jazz"));
    EXPECT_EQ(files.Count(), 2);
    EXPECT_EQ(files.Item(0), "blue.wav");
    // No file is selected after the change of directory.
    EXPECT_EQ(files.FileName(), "");
    // Rebuilt with the new current directory selected and no sub-rows.
    EXPECT_EQ(Rows(dirs), AncestorRows(tree.Path("Music/Jazz")));
    // Jazz has no subdirectories, so the current directory is the last row.
    EXPECT_EQ(dirs.currentRow(), dirs.count() - 1);
    EXPECT_TRUE(notifier.errors.isEmpty());
}

TEST_F(DirectoryListBoxTest, EnterAndReturnOpenTheSelectedRow) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        dirs.SetDirectory(tree.Path("Music"));
        dirs.setFocus();
        // Moving the current row does not open it; the key press below does.
        dirs.setCurrentRow(RowOf(dirs, tree.Path("Music/Jazz")));
        QTest::keyClick(&dirs, key);
        EXPECT_EQ(dirs.Directory(), tree.Path("Music/Jazz"));
        EXPECT_EQ(files.Directory(), tree.Path("Music/Jazz"));

        // Back up through an ancestor row.
        dirs.setCurrentRow(RowOf(dirs, tree.Path()));
        QTest::keyClick(&dirs, key);
        EXPECT_EQ(dirs.Directory(), tree.Path());
        EXPECT_EQ(CurrentDirectory(), tree.Path());
        // Music appears directly below the current row, as the first subdirectory of the tree's
        // top.
        EXPECT_EQ(RowOf(dirs, tree.Path("Music")), dirs.currentRow() + 1);
    }
}

TEST_F(DirectoryListBoxTest, LinkedDirectoryOpensAsItsTarget) {
    dirs.SetDirectory(tree.Path("Music"));
    DoubleClick(RowOf(dirs, tree.Path("Music/zlink")));
    // The row carried the link's path, but opening it resolves the link, so both directories read
    // "real".
    EXPECT_EQ(dirs.Directory(), tree.Path("Music/real"));
    EXPECT_EQ(CurrentDirectory(), tree.Path("Music/real"));
}

TEST_F(DirectoryListBoxTest, OpeningTheCurrentDirectoryDoesNothing) {
    dirs.SetDirectory(tree.Path("Music"));
    // The selected file serves as a marker: reading the file list again would lose the selection
    // or show the new file.
    files.setCurrentRow(0);
    ASSERT_EQ(files.FileName(), tree.Path("Music/top.mp3"));
    // Neither list refreshes by itself: a new file and directory stay unseen.
    tree.File("Music/new.mp3");
    tree.Dir("Music/new");
    const std::vector<Row> before = Rows(dirs);
    const int current = dirs.currentRow();

    DoubleClick(current);
    dirs.setCurrentRow(current);
    QTest::keyClick(&dirs, Qt::Key_Return);
    dirs.SetDirectory(tree.Path("Music/"));  // same directory, spelt otherwise
    // Both spellings resolve to Music, so they must count as the directory already open.
    dirs.SetDirectory(tree.Path("Music/rock/.."));

    // A rebuild would have added a row for "Music/new".
    EXPECT_EQ(Rows(dirs), before);
    // Still just top.mp3; a fresh read would count new.mp3 as well.
    EXPECT_EQ(files.Count(), 1);
    EXPECT_EQ(files.FileName(), tree.Path("Music/top.mp3"));
    EXPECT_TRUE(notifier.errors.isEmpty());
}

TEST_F(DirectoryListBoxTest, DirectoryThatCannotBeEnteredIsReportedAndNothingChanges) {
    // One way a listed directory can become impossible to open: breakIt does the damage after the
    // row is on screen, and reason is the system's text expected in the message.
    struct Case {
        const char* what;
        const char* dir;
        const char* reason;
        std::function<void()> breakIt;
    };
    std::vector<Case> cases = {
        {"vanished", "Music/rock", "No such file or directory", [&] { tree.Remove("Music/rock"); }},
        {"replaced by a file", "Music/ambient", "Not a directory",
         [&] { tree.Remove("Music/ambient"); tree.File("Music/ambient"); }},
    };
    if (::geteuid() != 0) {  // root is not stopped by permission bits
        cases.push_back({"no permission", "Music/real", "Permission denied", [&] { tree.Lock("Music/real"); }});
        // Readable but not searchable: the names can be read, the directory
        // cannot be entered.
        cases.push_back({"not searchable", "Music/Jazz", "Permission denied", [&] { tree.Lock("Music/Jazz", 0444); }});
    }
    dirs.SetDirectory(tree.Path("Music"));
    files.setCurrentRow(0);
    // Taken once for all the cases. Rows of directories already broken stay in the list, so each
    // later case must still match this same snapshot.
    const std::vector<Row> before = Rows(dirs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row is looked up before the damage, so the double click lands on an entry that was
        // valid when the list was filled.
        const int row = RowOf(dirs, tree.Path(c.dir));
        c.breakIt();
        // Emptied for each case, so the comparison below also proves that exactly one message was
        // reported.
        notifier.errors.clear();
        DoubleClick(row);
        EXPECT_EQ(notifier.errors, QStringList(Texts::CannotOpenFolder(tree.Path(c.dir), c.reason) + "."));
        EXPECT_EQ(Rows(dirs), before);
        EXPECT_EQ(dirs.Directory(), tree.Path("Music"));
        EXPECT_EQ(files.Directory(), tree.Path("Music"));
        EXPECT_EQ(files.FileName(), tree.Path("Music/top.mp3"));
        EXPECT_EQ(CurrentDirectory(), tree.Path("Music"));
        // The same through the API: an exception, nothing changed.
        EXPECT_THROW(dirs.SetDirectory(tree.Path(c.dir)), EInOutError);
        // The failed call left the list on Music, ready for the next case.
        EXPECT_EQ(dirs.Directory(), tree.Path("Music"));
    }
}

TEST_F(DirectoryListBoxTest, FileListJoinedLaterShowsTheCurrentDirectory) {
    // Starts without a file list, so changing the directory has to work on its own.
    TDirectoryListBox alone;
    alone.SetDirectory(tree.Path("Music/Jazz"));
    EXPECT_EQ(CurrentDirectory(), tree.Path("Music/Jazz"));
    TFileListBox later;
    // Joining hands over the directory already open; no further SetDirectory call is made.
    alone.SetFileList(&later);
    EXPECT_EQ(later.Directory(), tree.Path("Music/Jazz"));
    // Both Jazz files are listed although no mask was set on this list.
    EXPECT_EQ(later.Count(), 2);
}

} // namespace

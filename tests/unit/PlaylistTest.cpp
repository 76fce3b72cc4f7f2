// Playlist editing: adding the selected file, removing, moving up and down.

#include "WindowHarness.h"

#include <QListWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

QStringList Entries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Reads the selection rather than the current row, since Qt keeps the two apart and a row can be
// current without being selected. Gives -1 when nothing is selected.
int SelectedIndex(const QListWidget* list) {
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// A negative index stands for no selection. It takes both calls: clearSelection() drops the
// highlight but leaves the current row, which setCurrentRow(-1) then drops.
void Select(QListWidget* list, int index) {
    if (index < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else {
        list->setCurrentRow(index);
    }
}

// One edit on a given list and selection: the list and selection after it.
TEST(Playlist, EditingRules) {
    struct Case {
        const char* name;
        QStringList before;
        int selected;
        char button;  // '-' remove, 'u' up, 'd' down
        QStringList after;
        int selectedAfter;
    };
    const QStringList abc{"a", "b", "c"};
    // A move swaps the selected entry with its neighbour and the selection goes with it: "up last"
    // turns a, b, c with row 2 selected into a, c, b with row 1 selected. A move past either end,
    // or without a selection, changes nothing, and a removal leaves nothing selected. In "up
    // duplicates" the entry must swap with the row just above it, not with the first entry of the
    // same text.
    const Case cases[] = {
        {"remove middle", abc, 1, '-', {"a", "c"}, -1},
        {"remove first", abc, 0, '-', {"b", "c"}, -1},
        {"remove last remaining", {"a"}, 0, '-', {}, -1},
        {"remove with no selection", abc, -1, '-', abc, -1},
        {"remove from empty list", {}, -1, '-', {}, -1},
        {"up middle", abc, 1, 'u', {"b", "a", "c"}, 0},
        {"up last", abc, 2, 'u', {"a", "c", "b"}, 1},
        {"up first", abc, 0, 'u', abc, 0},
        {"up with no selection", abc, -1, 'u', abc, -1},
        {"down middle", abc, 1, 'd', {"a", "c", "b"}, 2},
        {"down first", abc, 0, 'd', {"b", "a", "c"}, 1},
        {"down last", abc, 2, 'd', abc, 2},
        {"down with no selection", abc, -1, 'd', abc, -1},
        {"down on empty list", {}, -1, 'd', {}, -1},
        {"down single entry", {"a"}, 0, 'd', {"a"}, 0},
        {"up duplicates", {"a", "a", "b"}, 2, 'u', {"a", "b", "a"}, 1},
    };
    WindowHarness h;
    TForm1& f = *h.form1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One window serves the whole table, so the list and selection are rebuilt here; otherwise
        // a case would start from what the previous one left.
        f.ListBox1->clear();
        f.ListBox1->addItems(c.before);
        Select(f.ListBox1, c.selected);
        switch (c.button) {
        case '-': f.Button2->click(); break;
        case 'u': f.Button5->click(); break;
        case 'd': f.Button6->click(); break;
        }
        EXPECT_EQ(Entries(f.ListBox1), c.after);
        EXPECT_EQ(SelectedIndex(f.ListBox1), c.selectedAfter);
        EXPECT_THAT(h.notes.errors, ::testing::IsEmpty());
    }
}

TEST(Playlist, AddAppendsTheSelectedFilesFullPathAndChangesNoSelection) {
    WindowHarness h;
    TForm1& f = *h.form1;
    const QString dir = h.OpenFolder({"b.wav", "日本語 の 曲.mp3"});
    f.ListBox1->addItem("/first");
    // Selected so that an add which moved the selection to the new entry would show up below.
    f.ListBox1->setCurrentRow(0);

    f.Button1->click();  // nothing selected in the file list
    EXPECT_EQ(Entries(f.ListBox1), QStringList{"/first"});

    f.FileListBox1->setCurrentRow(1);
    f.Button1->click();
    f.Button1->click();  // the same file twice gives two entries
    const QString added = dir + "/日本語 の 曲.mp3";
    EXPECT_EQ(Entries(f.ListBox1), (QStringList{"/first", added, added}));
    EXPECT_EQ(SelectedIndex(f.ListBox1), 0);
    EXPECT_EQ(f.FileListBox1->currentRow(), 1);

    // Opening another directory clears the file selection: nothing is added.
    h.OpenFolder({"c.wav"});
    f.Button1->click();
    EXPECT_EQ(f.ListBox1->count(), 3);
}

TEST(Playlist, EditingButtonsAreDisabledDuringARunAndTheListStaysPut) {
    WindowHarness h;
    TForm1& f = *h.form1;
    const QString dir = h.OpenFolder({"a.wav", "b.wav"});
    f.ListBox1->addItems({dir + "/a.wav", dir + "/b.wav"});
    // With row 1 of two selected, a remove or a move up that got through would change the list, so
    // the unchanged entries below mean something.
    f.ListBox1->setCurrentRow(1);
    f.Button3->click();
    for (QPushButton* b : {f.Button1, f.Button2, f.Button5, f.Button6}) {
        EXPECT_FALSE(b->isEnabled());
        b->click();
    }
    EXPECT_EQ(Entries(f.ListBox1), (QStringList{dir + "/a.wav", dir + "/b.wav"}));
}

TEST(Playlist, RemovingTheLastEntryLeavesARunThatDoesNothing) {
    WindowHarness h;
    TForm1& f = *h.form1;
    f.ListBox1->addItem("/x/a.wav");
    f.ListBox1->setCurrentRow(0);
    f.Button2->click();
    f.Button3->click();
    // Handles whatever the click may have queued, so that the checks below also cover a late start
    // or message.
    h.Deliver();
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_FALSE(f.PlaylistRunning);
    EXPECT_THAT(h.TakeCalls(), ::testing::IsEmpty());
    EXPECT_THAT(h.notes.messages, ::testing::IsEmpty());
}

} // namespace

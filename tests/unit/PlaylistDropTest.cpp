// Drops onto the playlist, delivered to it as the window system delivers
// them (a drag entering the list, then the drop), and its Delete key.

#include "ControlStates.h"
#include "FileNames.h"
#include "WindowHarness.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names as bytes: the Latin-1 one is not UTF-8 and must survive as it is.
const QByteArray kLatin1Name("\xe9t\xe9.mp3");

// A small tree of files, made with the names' exact bytes.
class Tree {
public:
    Tree() {
        for (const char* dir : {"media", "media/sub", "other", "docs", "locked"}) Mkdir(dir);
        for (const char* file : {"media/b.mp3", "media/a.WAV", "media/Clip.AVI", "media/c.mid", "media/notes.txt",
                                 "media/.hidden.mp3", "media/sub/deep.mp3", "other/x.mpg", "other/readme",
                                 "locked/in.mp3"})
            Touch(file);
        Touch("media/" + kLatin1Name);
        for (const char* file : {"docs/readme", "docs/notes.txt"}) Touch(file);
    }
    ~Tree() {
        // Qt would remove the name that is not UTF-8 by a re-encoded name.
        ::unlink((root_ + "/media/" + kLatin1Name).constData());
        ::chmod((root_ + "/locked").constData(), 0755);
    }

    // The full path of a name in the tree, decoded losslessly.
    QString Path(const QByteArray& relative) const { return DecodeFileName(root_ + "/" + relative); }
    // A file URL as a file manager writes it: the bytes percent-encoded.
    QByteArray Url(const QByteArray& relative) const {
        return "file://" + (root_ + "/" + relative).toPercentEncoding("/");
    }
    void Lock(const char* dir) { ::chmod((root_ + "/" + dir).constData(), 0); }

private:
    void Mkdir(const QByteArray& relative) { ::mkdir((root_ + "/" + relative).constData(), 0755); }
    void Touch(const QByteArray& relative) {
        const int fd = ::open((root_ + "/" + relative).constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
    }

    QTemporaryDir dir_;
    QByteArray root_ = EncodeFileName(dir_.path());
};

struct DropResult {
    bool entered = false;  // the playlist took the drag as it came in
    bool dropped = false;  // and accepted the drop
};

// A drag carrying `data` enters the playlist and is dropped there. The drop
// is delivered even when the enter was refused, as a misbehaving source
// might send it: it must change nothing then either.
DropResult DropOnPlaylist(TForm1& f, const QMimeData& data) {
    QWidget* target = f.ListBox1->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted() && drop.dropAction() == Qt::CopyAction};
}

DropResult DropUris(TForm1& f, const QByteArrayList& uris) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uris.join("\r\n") + "\r\n");
    return DropOnPlaylist(f, data);
}

QByteArrayList EntryBytes(const QListWidget* list) {
    QByteArrayList out;
    for (int i = 0; i < list->count(); ++i) out << EncodeFileName(list->item(i)->text());
    return out;
}

TEST(PlaylistDrop, FilesAndFoldersFromAFileManager) {
    WindowHarness h;
    TForm1& f = *h.form1;
    Tree t;
    auto bytes = [&](const QByteArray& relative) { return EncodeFileName(t.Path(relative)); };
    struct Case {
        const char* name;
        QByteArrayList uris;     // as dropped
        QByteArrayList entries;  // full paths added, in order (relative to the tree)
        bool accepted;
    };
    const Case cases[] = {
        {"files in the order given, any case", {t.Url("other/x.mpg"), t.Url("media/b.mp3"), t.Url("media/a.WAV")},
         {"other/x.mpg", "media/b.mp3", "media/a.WAV"}, true},
        {"non-media, missing and remote files are left out",
         {t.Url("media/notes.txt"), t.Url("other/readme"), t.Url("media/gone.mp3"), "http://example.invalid/a.mp3",
          t.Url("media/c.mid")},
         {"media/c.mid"}, true},
        {"a folder adds its matching files in the file list's order, not recursively",
         {t.Url("media")},
         {"media/a.WAV", "media/b.mp3", "media/c.mid", "media/Clip.AVI", "media/" + kLatin1Name}, true},
        {"a folder URL with its trailing slash, then a file", {t.Url("media/sub/"), t.Url("other/x.mpg")},
         {"media/sub/deep.mp3", "other/x.mpg"}, true},
        {"a name that is not UTF-8 keeps its bytes", {t.Url("media/" + kLatin1Name)}, {"media/" + kLatin1Name}, true},
        {"localhost and comment lines", {"# from a file manager", "file://localhost" + t.Url("media/b.mp3").mid(7)},
         {"media/b.mp3"}, true},
        {"nothing local is refused", {"http://example.invalid/a.mp3", "file://elsewhere.invalid/music/a.mp3"}, {}, false},
        {"a folder without media adds nothing", {t.Url("docs")}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.ListBox1->clear();
        const DropResult r = DropUris(f, c.uris);
        EXPECT_EQ(r.entered, c.accepted);
        EXPECT_EQ(r.dropped, c.accepted);
        QByteArrayList want;
        for (const QByteArray& e : c.entries) want << bytes(e);
        EXPECT_EQ(EntryBytes(f.ListBox1), want);
        h.Deliver();
        EXPECT_THAT(h.notes.errors, ::testing::IsEmpty());
    }
}

// Dropping is adding: refused while a run is active (the editing buttons are
// disabled then), taken again once it has stopped.
TEST(PlaylistDrop, RefusedWhileARunIsActive) {
    WindowHarness h;
    TForm1& f = *h.form1;
    Tree t;
    h.OpenFolder({"f.wav"});
    const QString first = t.Path("media/b.mp3");
    for (State run : {State::Playlist, State::Folder}) {
        SCOPED_TRACE(run == State::Playlist ? "playlist run" : "folder run");
        f.ListBox1->clear();
        f.ListBox1->addItem(first);
        QPushButton* own = run == State::Playlist ? f.Button3 : f.Button4;
        own->click();
        ASSERT_EQ(ControlMismatch(f, run), "");

        const DropResult during = DropUris(f, {t.Url("other/x.mpg"), t.Url("media")});
        EXPECT_FALSE(during.entered);
        EXPECT_FALSE(during.dropped);
        EXPECT_EQ(f.ListBox1->count(), 1);

        own->click();
        ASSERT_EQ(ControlMismatch(f, State::Idle), "");
        EXPECT_TRUE(DropUris(f, {t.Url("other/x.mpg")}).dropped);
        EXPECT_EQ(f.ListBox1->count(), 2);
    }
}

// A folder that cannot be read is reported by the default error display once
// the drop is over; the rest of the drop is still added.
TEST(PlaylistDrop, AnUnreadableFolderIsReportedAndTheRestAdded) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    WindowHarness h;
    TForm1& f = *h.form1;
    Tree t;
    t.Lock("locked");
    EXPECT_TRUE(DropUris(f, {t.Url("locked"), t.Url("other/x.mpg")}).dropped);
    EXPECT_EQ(EntryBytes(f.ListBox1), QByteArrayList{EncodeFileName(t.Path("other/x.mpg"))});
    EXPECT_THAT(h.notes.errors, ::testing::IsEmpty());  // not while the drop is under way
    h.Deliver();
    EXPECT_THAT(h.notes.errors, ::testing::ElementsAre(Dialogs::FormatErrorText(
                                    Texts::CannotOpenFolder(t.Path("locked"), QStringLiteral("Permission denied")))));
}

// What a drag out of the file list carries: the selected file's full path as
// a file URL, bytes kept, so dropping it adds what "->" adds.
TEST(PlaylistDrop, AFileDraggedFromTheFileListAddsWhatTheAddButtonAdds) {
    WindowHarness h;
    TForm1& f = *h.form1;
    Tree t;
    f.DirectoryListBox1->SetDirectory(t.Path("media"));
    ASSERT_EQ(f.FileListBox1->Count(), 5);
    f.FileListBox1->setCurrentRow(4);  // the Latin-1 name
    const QModelIndexList dragged{f.FileListBox1->currentIndex()};
    std::unique_ptr<QMimeData> data(f.FileListBox1->model()->mimeData(dragged));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(f.FileListBox1->model()->supportedDragActions(), Qt::CopyAction);

    EXPECT_TRUE(DropOnPlaylist(f, *data).dropped);
    f.Button1->click();
    const QByteArray want = EncodeFileName(t.Path("media/" + kLatin1Name));
    EXPECT_EQ(EntryBytes(f.ListBox1), (QByteArrayList{want, want}));
    EXPECT_EQ(f.FileListBox1->Count(), 5);  // a drag copies: the list keeps its entry
}

// Delete in the playlist acts as "<-": it removes the selected entry, does
// nothing with no selection, and nothing while a run is active.
TEST(PlaylistKeys, DeleteActsAsTheRemoveButton) {
    WindowHarness h;
    TForm1& f = *h.form1;
    const QString dir = h.OpenFolder({"a.wav", "b.wav", "c.wav"});
    const QStringList abc{dir + "/a.wav", dir + "/b.wav", dir + "/c.wav"};
    struct Case {
        const char* name;
        int selected;
        bool running;
        QStringList after;
    };
    const Case cases[] = {
        {"selected entry", 1, false, {abc[0], abc[2]}},
        {"no selection", -1, false, abc},
        {"during the playlist run", 1, true, abc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.ListBox1->clear();
        f.ListBox1->addItems(abc);
        if (c.selected >= 0) f.ListBox1->setCurrentRow(c.selected);
        if (c.running) f.Button3->click();
        QTest::keyClick(f.ListBox1, Qt::Key_Delete);
        QStringList entries;
        for (int i = 0; i < f.ListBox1->count(); ++i) entries << f.ListBox1->item(i)->text();
        EXPECT_EQ(entries, c.after);
        if (c.running) f.Button3->click();
    }
}

} // namespace

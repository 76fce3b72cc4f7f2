// The file list on real directories: what it lists, FileName, selection and
// the current directory.
#include "Exception.h"
#include "TFileListBox.h"
#include "TempTree.h"
#include "Texts.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs the file list against real files in temporary trees, since links, special files,
// permissions and names that are not UTF-8 have to come from the file system itself. A test sets a
// mask and a directory, which fills the list, then reads it back through Items, selects a row and
// checks FileName. SetDirectory also moves the process's current directory, so the tests check
// that too and open listed files by their bare names. The later tests cover what a refill does to
// the selection and what remains after a directory cannot be read.
const QString kMediaMask = "*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat";

// Reads the rows in list order, so comparing the result checks the sorting as well as the content.
QStringList Items(const TFileListBox& list) {
    QStringList items;
    for (int i = 0; i < list.Count(); ++i) items << list.Item(i);
    return items;
}

// Expected names that are not valid UTF-8 go through the same decoding as names from disk, which
// lets them be compared as QString.
QString Name(const QByteArray& bytes) { return DecodeFileName(bytes); }

// One thing to create in the tree before the list is filled.
struct Entry {
    enum Type { File, Dir, LinkToFile, BrokenLink, LinkToDir, Fifo } type;
    // Raw bytes and not a QString, because some cases need names that are not valid UTF-8.
    QByteArray name;
};

TEST(FileListBox, ListsWhatTheRulesSay) {
    const struct Case {
        const char* what;
        // Created in the order given. A case with a LinkToFile entry also needs a file
        // "target.wav", and one with LinkToDir a directory "d", because the links have those fixed
        // targets.
        std::vector<Entry> entries;
        QString mask;
        // The exact rows in their expected order, ignoring case first. Names equal but for case
        // are settled by the exact name, so "B.mp3" stands before "b.mp3".
        QStringList listed;
    } cases[] = {
        {"media mask",
         {{Entry::File, "a.mp3"}, {Entry::File, "b.wav"}, {Entry::File, "c.txt"}, {Entry::File, "d.mid"},
          {Entry::File, "e.avi"}, {Entry::File, "f.mpg"}, {Entry::File, "g.mpeg"}, {Entry::File, "h.dat"},
          {Entry::File, "i.mp3.bak"}, {Entry::File, "mp3"}, {Entry::File, "j.mp"}},
         kMediaMask,
         {"a.mp3", "b.wav", "d.mid", "e.avi", "f.mpg", "g.mpeg", "h.dat"}},
        {"case ignored in names and patterns",
         {{Entry::File, "LOUD.MP3"}, {Entry::File, "Mixed.Wav"}, {Entry::File, "x.mP3"}, {Entry::File, "y.txt"}},
         "*.mp3;*.WAV",
         {"LOUD.MP3", "Mixed.Wav", "x.mP3"}},
        {"hidden files left out",
         {{Entry::File, ".hidden.mp3"}, {Entry::File, "..two.mp3"}, {Entry::File, "visible.mp3"}},
         kMediaMask,
         {"visible.mp3"}},
        {"alphabetical ignoring case, whatever the pattern order",
         {{Entry::File, "b.mp3"}, {Entry::File, "A.wav"}, {Entry::File, "c.WAV"}, {Entry::File, "a.mp3"},
          {Entry::File, "B.mp3"}, {Entry::File, "_x.wav"}, {Entry::File, "10.mp3"}},
         "*.wav;*.mp3",
         {"10.mp3", "_x.wav", "a.mp3", "A.wav", "B.mp3", "b.mp3", "c.WAV"}},
        {"a file matching two patterns is listed once",
         {{Entry::File, "song.mp3"}, {Entry::File, "other.wav"}},
         "*.mp3;song.*;*;s*",
         {"other.wav", "song.mp3"}},
        {"directories named like media are not listed",
         {{Entry::Dir, "folder.mp3"}, {Entry::Dir, "FOLDER.AVI"}, {Entry::File, "real.mp3"}},
         kMediaMask,
         {"real.mp3"}},
        {"links count as what they point to",
         {{Entry::File, "target.wav"}, {Entry::LinkToFile, "link.mp3"}, {Entry::BrokenLink, "broken.mp3"},
          {Entry::Dir, "d"}, {Entry::LinkToDir, "dirlink.mp3"}},
         kMediaMask,
         {"link.mp3", "target.wav"}},
        {"special files are not listed",
         {{Entry::Fifo, "pipe.mp3"}, {Entry::File, "plain.mp3"}},
         kMediaMask,
         {"plain.mp3"}},
        {"Japanese names",
         {{Entry::File, "\xE9\x9F\xB3\xE6\xA5\xBD.mp3"},                           // 音楽.mp3
          {Entry::File, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE6\x9B\xB2.WAV"},  // テスト 曲.WAV
          {Entry::File, "\xE3\x81\x82.txt"},                                       // あ.txt
          {Entry::File, "z.mid"}},
         kMediaMask,
         {"z.mid", U("テスト 曲.WAV"), U("音楽.mp3")}},
        {"a name ending in a multi-byte character",
         {{Entry::File, "\xE6\x9B\xB2\xE9\x9F\xB3"}, {Entry::File, "\xE6\x9B\xB2"}},  // 曲音, 曲
         U("*音"),
         {U("曲音")}},
        {"blanks anywhere in names",
         {{Entry::File, " lead.mp3"}, {Entry::File, "trail .mp3"}, {Entry::File, "a b.mp3"}, {Entry::File, "end.mp3 "}},
         kMediaMask,
         {" lead.mp3", "a b.mp3", "trail .mp3"}},
        {"bytes that are not UTF-8",
         {{Entry::File, "caf\xE9.mp3"},         // Latin-1
          {Entry::File, "\x95\x5C.mp3"},        // Shift-JIS, second byte a backslash
          {Entry::File, "\xFF\xFE.wav"},
          {Entry::File, "\xE3\x81.mp3"},        // a cut UTF-8 sequence
          {Entry::File, "nl\nin name.mp3"},
          {Entry::File, "\xFF.txt"}},
         kMediaMask,
         {Name("caf\xE9.mp3"), "nl\nin name.mp3", Name("\x95\x5C.mp3"), Name("\xE3\x81.mp3"), Name("\xFF\xFE.wav")}},
        {"wildcard ? takes one character",
         {{Entry::File, "a.mp3"}, {Entry::File, "ab.mp3"}, {Entry::File, "\xE9\x9F\xB3.mp3"},
          {Entry::File, "\xFF.mp3"}, {Entry::File, "\xF0\x9F\x98\x80.mp3"}},
         "?.mp3",
         {"a.mp3", U("音.mp3"), U("\xF0\x9F\x98\x80.mp3"), Name("\xFF.mp3")}},
        {"empty mask lists nothing", {{Entry::File, "a.mp3"}}, "", {}},
        {"empty directory", {}, kMediaMask, {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so files of one cannot turn up in the next.
        TempTree tree;
        for (const Entry& e : c.entries) {
            switch (e.type) {
            case Entry::File: tree.File(e.name); break;
            case Entry::Dir: tree.Dir(e.name); break;
            case Entry::LinkToFile: tree.Link("target.wav", e.name); break;
            // No case creates "nowhere.mp3", so the link leads to nothing and must not be listed
            // although its own name fits the mask.
            case Entry::BrokenLink: tree.Link("nowhere.mp3", e.name); break;
            case Entry::LinkToDir: tree.Link("d", e.name); break;
            case Entry::Fifo: tree.Fifo(e.name); break;
            }
        }
        TFileListBox list;
        list.SetMask(c.mask);
        list.SetDirectory(tree.Path());
        EXPECT_EQ(Items(list), c.listed);
        EXPECT_EQ(list.Directory(), tree.Path());
        // Filling the list selects nothing, and without a selection FileName is empty.
        EXPECT_EQ(list.FileName(), "");

        // Each entry's FileName is the directory, "/" and the name, and its
        // encoded bytes open the very file that was listed.
        for (int i = 0; i < list.Count(); ++i) {
            list.setCurrentRow(i);
            const QString fileName = list.FileName();
            EXPECT_EQ(fileName, tree.Path() + "/" + list.Item(i));
            const QByteArray onDisk = EncodeFileName(list.Item(i));
            // What is read back is the name the file was created under. Opening "link.mp3"
            // therefore gives "target.wav", while the other names give themselves.
            const QByteArray expected = onDisk == "link.mp3" ? QByteArray("target.wav") : onDisk;
            EXPECT_EQ(ReadThroughName(fileName), expected) << i;
            // And the bare name opens it too: the list's directory is current.
            EXPECT_EQ(ReadThroughName(list.Item(i)), expected) << i;
        }
    }
}

TEST(FileListBox, EveryRefillClearsTheSelection) {
    TempTree tree;
    tree.Dir("one");
    tree.Dir("two");
    for (const char* name : {"one/a.mp3", "one/b.mp3", "two/c.mp3", "two/d.wav"}) tree.File(name);
    TFileListBox list;
    list.SetMask(kMediaMask);

    // Three ways to fill the list again. Each leaves at least one file to show, which the final
    // count relies on: "two" holds c.mp3 and d.wav, and the new mask still fits both files in
    // "one".
    const std::vector<std::pair<const char*, std::function<void()>>> refills = {
        {"another directory", [&] { list.SetDirectory(tree.Path("two")); }},
        {"the same directory", [&] { list.SetDirectory(tree.Path("one")); }},
        {"a new mask", [&] { list.SetMask("*.wav;*.mp3"); }},
    };
    for (const auto& [what, refill] : refills) {
        SCOPED_TRACE(what);
        // Puts the list back into "one", since the previous round may have left it in "two".
        list.SetDirectory(tree.Path("one"));
        list.setCurrentRow(1);
        // Makes sure there is a selection to lose; otherwise the checks after the refill would
        // pass without proving anything.
        ASSERT_EQ(list.FileName(), tree.Path("one/b.mp3"));
        refill();
        EXPECT_TRUE(list.selectedItems().isEmpty());
        // Qt keeps the current row apart from the selection, so both are checked.
        EXPECT_EQ(list.currentRow(), -1);
        EXPECT_EQ(list.FileName(), "");
        // An empty list has no selection either, so the refill must also be seen to have brought
        // files.
        EXPECT_GT(list.Count(), 0);
    }
}

TEST(FileListBox, CurrentDirectoryFollowsTheList) {
    TempTree tree;
    tree.Dir("\xE9\x9F\xB3\xE6\xA5\xBD");   // 音楽
    tree.Dir("sjis\x95\x5C");               // ends in Shift-JIS 表
    tree.Dir("end \xE3\x81");               // ends in a cut UTF-8 sequence
    // Held as bytes, because the last two names are not valid UTF-8.
    for (const QByteArray dir : {"\xE9\x9F\xB3\xE6\xA5\xBD", "sjis\x95\x5C", "end \xE3\x81"}) {
        SCOPED_TRACE(dir.toStdString());
        tree.File(dir + "/x.mp3");
        TFileListBox list;
        list.SetMask(kMediaMask);
        // A relative name is taken against the current directory and shown
        // absolute.
        ASSERT_EQ(::chdir(tree.Bytes("").constData()), 0);
        // The trailing "/" is accepted but does not appear in Directory(). In the third name it
        // directly follows a cut sequence and must still be read as a separator, not as part of a
        // broken character.
        list.SetDirectory(DecodeFileName(dir + "/"));
        EXPECT_EQ(list.Directory(), tree.Path(dir));
        EXPECT_EQ(CurrentDirectory(), tree.Path(dir));
        list.setCurrentRow(0);
        EXPECT_EQ(list.FileName(), tree.Path(dir + "/x.mp3"));
        EXPECT_EQ(ReadThroughName(list.FileName()), dir + "/x.mp3");
    }
}

// A file in the root gets a single "/" between root and name. Needs write
// access to the root, so it runs where the tests run as root.
TEST(FileListBox, FileInTheRootHasOneSeparator) {
    // The process id keeps test runs going on at the same time from using the same file.
    const QByteArray name = "sorvanta-filelist-test-" + QByteArray::number(::getpid()) + ".mp3";
    const QByteArray path = "/" + name;
    // O_EXCL makes the call fail if the name is already there, so the clean-up below can only
    // remove a file this test has created.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) GTEST_SKIP() << "cannot write to the root";
    ::close(fd);
    // The work is done in the destructor so that it also happens when an ASSERT leaves the test
    // early.
    struct Cleanup {
        QByteArray path;
        // Taken when the object is built, before the list moves the process to "/". The
        // initializer cleanup{path} sets only the path and leaves this default in force.
        QString cwd = CurrentDirectory();
        ~Cleanup() {
            ::unlink(path.constData());
            SetCurrentDirectory(cwd);
        }
    } cleanup{path};

    TFileListBox list;
    // A mask without wildcards fits only this name, so the count is 1 whatever else the root
    // holds.
    list.SetMask(QString::fromLatin1(name));  // just that file
    list.SetDirectory("/");
    ASSERT_EQ(list.Count(), 1);
    list.setCurrentRow(0);
    EXPECT_EQ(list.FileName(), QString::fromLatin1(path));
    EXPECT_EQ(list.Directory(), "/");
}

TEST(FileListBox, DirectoryThatCannotBeReadLeavesEverythingAsItWas) {
    TempTree tree;
    tree.Dir("good");
    tree.Dir("gone");
    tree.Dir("locked");
    tree.File("good/a.mp3");
    tree.File("good/b.mp3");
    tree.File("plain.mp3");
    TFileListBox list;
    list.SetMask(kMediaMask);
    list.SetDirectory(tree.Path("good"));
    // Gives the list a state worth losing: directory "good", two files, b.mp3 selected. The
    // failures below all run against this same list, so each must leave it whole for the next.
    list.setCurrentRow(1);
    tree.Remove("gone");

    struct Case {
        const char* what;
        QString directory;
        QString message;
    };
    // The expected text carries the system's own reason, which differs between a missing directory
    // and a plain file. An empty name never gets that far and has its own message.
    std::vector<Case> cases = {
        {"vanished", tree.Path("gone"), Texts::CannotOpenFolder(tree.Path("gone"), "No such file or directory")},
        {"a file", tree.Path("plain.mp3"), Texts::CannotOpenFolder(tree.Path("plain.mp3"), "Not a directory")},
        {"empty name", "", Texts::NoFolderName()},
    };
    if (::geteuid() != 0) {  // root is not stopped by permission bits
        // Locked only after it was created and only when the case is used.
        tree.Lock("locked");
        cases.push_back({"no permission", tree.Path("locked"), Texts::CannotOpenFolder(tree.Path("locked"), "Permission denied")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            list.SetDirectory(c.directory);
            // Reached only if SetDirectory returned without throwing, which is itself a failure.
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Directory, rows, selection and the process's current directory must all be as before. A
        // list that cleared itself or changed directory before finding the error would fail here.
        EXPECT_EQ(list.Directory(), tree.Path("good"));
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.FileName(), tree.Path("good/b.mp3"));
        EXPECT_EQ(CurrentDirectory(), tree.Path("good"));
    }
}

TEST(FileListBox, ItemOutsideTheListIsEmpty) {
    TempTree tree;
    tree.File("a.mp3");
    TFileListBox list;
    // A new list accepts any name but has no directory yet, so asking for a row gives an empty
    // string.
    EXPECT_EQ(list.Mask(), "*");
    EXPECT_EQ(list.Directory(), "");
    EXPECT_EQ(list.Item(0), "");
    list.SetDirectory(tree.Path());
    EXPECT_EQ(list.Item(0), "a.mp3");
    // With one file listed, 1 is the first index past the end; it and -1 give an empty string
    // rather than an error.
    EXPECT_EQ(list.Item(1), "");
    EXPECT_EQ(list.Item(-1), "");
}

} // namespace

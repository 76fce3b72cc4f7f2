// The directory list's rows without any widget.
#include "DirectoryRows.h"

#include <gtest/gtest.h>

namespace {

using Kind = DirectoryRow::Kind;

// The root row shows the root as the system writes it: "/" on Linux; on
// Windows a drive's root (C:\) or a share (\\server\share).
TEST(DirectoryRows, RootAncestorsCurrentThenSortedVisibleSubdirectories) {
    // Each case gives a directory, the names found in it and the complete rows expected, root
    // first. "/home/Me/Music" yields the root at level 0, "home" at 1, "Me" at 2, "Music" as
    // Current at 3 and its sub-directories at 4, one deeper than the current row. The table is
    // chosen at compile time because the form of a root differs between the systems.
    const struct Case {
        const char* what;
        QString directory;
        // Bare names in no particular order, dot names included. The rows come out sorted without
        // regard to case: "rock", "Jazz", "ambient" become "ambient", "Jazz", "rock", where a
        // plain comparison would put "Jazz" first.
        QStringList subdirectories;
        // Paths keep "/" on both systems; only the root's caption takes the system's form, so path
        // "C:/" goes with caption "C:\".
        std::vector<DirectoryRow> rows;
        // Equals the number of levels below the root: 3 for "/home/Me/Music", 0 for a root, whose
        // own row is then Current instead of Root. A share counts as one root, so "//server/share/
        // a /b " gives 2.
        int current;  // the Current row's index
    } cases[] = {
#ifndef _WIN32
        {"root is also the current row",
         "/",
         {"usr", "Boot", ".hidden", "etc"},
         {{"/", "/", 0, Kind::Current},
          {"/Boot", "Boot", 1, Kind::Subdirectory},
          {"/etc", "etc", 1, Kind::Subdirectory},
          {"/usr", "usr", 1, Kind::Subdirectory}},
         0},
        {"deep directory",
         "/home/Me/Music",
         {"rock", "Jazz", ".cache", "ambient", QString::fromUtf8("邦楽")},
         {{"/", "/", 0, Kind::Root},
          {"/home", "home", 1, Kind::Ancestor},
          {"/home/Me", "Me", 2, Kind::Ancestor},
          {"/home/Me/Music", "Music", 3, Kind::Current},
          {"/home/Me/Music/ambient", "ambient", 4, Kind::Subdirectory},
          {"/home/Me/Music/Jazz", "Jazz", 4, Kind::Subdirectory},
          {"/home/Me/Music/rock", "rock", 4, Kind::Subdirectory},
          {QString::fromUtf8("/home/Me/Music/邦楽"), QString::fromUtf8("邦楽"), 4, Kind::Subdirectory}},
         3},
        {"no sub-directories, only hidden ones",
         "/a",
         {".", "..", ".git"},
         {{"/", "/", 0, Kind::Root}, {"/a", "a", 1, Kind::Current}},
         1},
        {"names with blanks kept as they are",
         "/ a /b ",
         {" c"},
         {{"/", "/", 0, Kind::Root},
          {"/ a ", " a ", 1, Kind::Ancestor},
          {"/ a /b ", "b ", 2, Kind::Current},
          {"/ a /b / c", " c", 3, Kind::Subdirectory}},
         2},
#else
        {"drive root is also the current row",
         "C:/",
         {"Windows", "Users", "Program Files"},
         {{"C:/", "C:\\", 0, Kind::Current},
          {"C:/Program Files", "Program Files", 1, Kind::Subdirectory},
          {"C:/Users", "Users", 1, Kind::Subdirectory},
          {"C:/Windows", "Windows", 1, Kind::Subdirectory}},
         0},
        {"deep directory on a drive",
         "C:/Users/Me/Music",
         {"rock", "Jazz", "ambient", QString::fromUtf8("邦楽")},
         {{"C:/", "C:\\", 0, Kind::Root},
          {"C:/Users", "Users", 1, Kind::Ancestor},
          {"C:/Users/Me", "Me", 2, Kind::Ancestor},
          {"C:/Users/Me/Music", "Music", 3, Kind::Current},
          {"C:/Users/Me/Music/ambient", "ambient", 4, Kind::Subdirectory},
          {"C:/Users/Me/Music/Jazz", "Jazz", 4, Kind::Subdirectory},
          {"C:/Users/Me/Music/rock", "rock", 4, Kind::Subdirectory},
          {QString::fromUtf8("C:/Users/Me/Music/邦楽"), QString::fromUtf8("邦楽"), 4, Kind::Subdirectory}},
         3},
        {"share root is also the current row",
         "//server/share",
         {"Music"},
         {{"//server/share", "\\\\server\\share", 0, Kind::Current},
          {"//server/share/Music", "Music", 1, Kind::Subdirectory}},
         0},
        {"directory on a share, names with blanks kept as they are",
         "//server/share/ a /b ",
         {" c"},
         {{"//server/share", "\\\\server\\share", 0, Kind::Root},
          {"//server/share/ a ", " a ", 1, Kind::Ancestor},
          {"//server/share/ a /b ", "b ", 2, Kind::Current},
          {"//server/share/ a /b / c", " c", 3, Kind::Subdirectory}},
         2},
#endif
    };
    for (const Case& c : cases) {
        // None of these directories is created by the test; the sub-directory names come in as an
        // argument.
        const std::vector<DirectoryRow> rows = BuildDirectoryRows(c.directory, c.subdirectories);
        // Ends the test when the sizes differ, because the loop below uses one index for both
        // vectors and could run past the end of c.rows.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].path, c.rows[i].path) << c.what << " row " << i;
            EXPECT_EQ(rows[i].caption, c.rows[i].caption) << c.what << " row " << i;
            EXPECT_EQ(rows[i].level, c.rows[i].level) << c.what << " row " << i;
            EXPECT_EQ(rows[i].kind, c.rows[i].kind) << c.what << " row " << i;
        }
        // Searches the rows that were built, not the expected ones.
        EXPECT_EQ(CurrentRowIndex(rows), c.current) << c.what;
    }
}

} // namespace

// The directory list's rows without any widget.
#include "DirectoryRows.h"

#include <gtest/gtest.h>

namespace {

using Kind = DirectoryRow::Kind;

TEST(DirectoryRows, RootAncestorsCurrentThenSortedVisibleSubdirectories) {
    const struct Case {
        const char* what;
        QString directory;
        QStringList subdirectories;
        std::vector<DirectoryRow> rows;
    } cases[] = {
        {"root is also the current row",
         "/",
         {"usr", "Boot", ".hidden", "etc"},
         {{"/", "/", 0, Kind::Current},
          {"/Boot", "Boot", 1, Kind::Subdirectory},
          {"/etc", "etc", 1, Kind::Subdirectory},
          {"/usr", "usr", 1, Kind::Subdirectory}}},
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
          {QString::fromUtf8("/home/Me/Music/邦楽"), QString::fromUtf8("邦楽"), 4, Kind::Subdirectory}}},
        {"no sub-directories, only hidden ones",
         "/a",
         {".", "..", ".git"},
         {{"/", "/", 0, Kind::Root}, {"/a", "a", 1, Kind::Current}}},
        {"names with blanks kept as they are",
         "/ a /b ",
         {" c"},
         {{"/", "/", 0, Kind::Root},
          {"/ a ", " a ", 1, Kind::Ancestor},
          {"/ a /b ", "b ", 2, Kind::Current},
          {"/ a /b / c", " c", 3, Kind::Subdirectory}}},
    };
    for (const Case& c : cases) {
        const std::vector<DirectoryRow> rows = BuildDirectoryRows(c.directory, c.subdirectories);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].path, c.rows[i].path) << c.what << " row " << i;
            EXPECT_EQ(rows[i].caption, c.rows[i].caption) << c.what << " row " << i;
            EXPECT_EQ(rows[i].level, c.rows[i].level) << c.what << " row " << i;
            EXPECT_EQ(rows[i].kind, c.rows[i].kind) << c.what << " row " << i;
        }
        EXPECT_EQ(CurrentRowIndex(rows), int(c.directory.count('/') - (c.directory == "/" ? 1 : 0))) << c.what;
    }
}

} // namespace

#pragma once
// The rows of the directory list, worked out without any widget: the root,
// each ancestor, the current directory, then its visible sub-directories in
// the lists' alphabetical order (hidden ones, ".", ".." left out).

#include <QString>
#include <QStringList>
#include <vector>

struct DirectoryRow {
    enum class Kind { Root, Ancestor, Current, Subdirectory };

    QString path;     // full path the row opens
    QString caption;  // what it shows: the root ("/", "C:\"), else the last name
    int level = 0;    // indentation step: the root is 0
    Kind kind = Kind::Subdirectory;

    bool operator==(const DirectoryRow&) const = default;
};

// `directory` must be absolute and clean (as ResolveDirectory gives it);
// `subdirectories` are bare names in any order. When `directory` is the
// root, its row is the Current one.
std::vector<DirectoryRow> BuildDirectoryRows(const QString& directory, const QStringList& subdirectories);

// Index of the Current row (the number of names in the directory's path).
int CurrentRowIndex(const std::vector<DirectoryRow>& rows);

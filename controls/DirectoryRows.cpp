/*
 * Splits a directory path into one row per step from the root down, then adds the subdirectories
 * one level deeper. For "/srv/media" holding "Jazz" the rows are "/" at level 0, "srv" at 1,
 * "media" at 2 as the current one, and "Jazz" at 3. CurrentRowIndex finds the current row again by
 * its kind.
 */
#include "DirectoryRows.h"

#include "FileMask.h"
#include "FileNames.h"

#include <QDir>

std::vector<DirectoryRow> BuildDirectoryRows(const QString& directory, const QStringList& subdirectories) {
    // The root as the system has it: "/", or "C:/" and "//server/share" on
    // Windows.
    const qsizetype rootLength = RootLength(directory);
    const QString root = rootLength > 0 ? directory.left(rootLength) : QStringLiteral("/");
    const QStringList names = directory.mid(rootLength).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<DirectoryRow> rows;
    rows.reserve(size_t(names.size() + subdirectories.size() + 1));

    using Kind = DirectoryRow::Kind;
    rows.push_back({root, QDir::toNativeSeparators(root), 0, names.isEmpty() ? Kind::Current : Kind::Root});
    QString path = root;
    for (qsizetype i = 0; i < names.size(); ++i) {
        path = JoinFileName(path, names[i]);
        const bool last = i + 1 == names.size();
        rows.push_back({path, names[i], int(i + 1), last ? Kind::Current : Kind::Ancestor});
    }

    QStringList visible;
    for (const QString& name : subdirectories) {
        if (!IsHiddenName(name) && !name.isEmpty()) visible << name;
    }
    SortIgnoringCase(visible);
    const int level = int(names.size()) + 1;
    // The root and the path's names fill rows 0 to level - 1, so rows[level - 1] is the current
    // directory, the parent of all these.
    for (const QString& name : visible) rows.push_back({JoinFileName(rows[size_t(level - 1)].path, name), name, level, Kind::Subdirectory});
    return rows;
}

int CurrentRowIndex(const std::vector<DirectoryRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == DirectoryRow::Kind::Current) return int(i);
    }
    // Reached only for rows without a current one, such as an empty vector.
    return -1;
}

#include "DirectoryRows.h"

#include "FileMask.h"

std::vector<DirectoryRow> BuildDirectoryRows(const QString& directory, const QStringList& subdirectories) {
    const QStringList names = directory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<DirectoryRow> rows;
    rows.reserve(size_t(names.size() + subdirectories.size() + 1));

    using Kind = DirectoryRow::Kind;
    rows.push_back({QStringLiteral("/"), QStringLiteral("/"), 0, names.isEmpty() ? Kind::Current : Kind::Root});
    QString path;
    for (qsizetype i = 0; i < names.size(); ++i) {
        path += QLatin1Char('/') + names[i];
        const bool last = i + 1 == names.size();
        rows.push_back({path, names[i], int(i + 1), last ? Kind::Current : Kind::Ancestor});
    }

    QStringList visible;
    for (const QString& name : subdirectories) {
        if (!IsHiddenName(name) && !name.isEmpty()) visible << name;
    }
    SortIgnoringCase(visible);
    const int level = int(names.size()) + 1;
    for (const QString& name : visible) rows.push_back({JoinFileName(rows[size_t(level - 1)].path, name), name, level, Kind::Subdirectory});
    return rows;
}

int CurrentRowIndex(const std::vector<DirectoryRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == DirectoryRow::Kind::Current) return int(i);
    }
    return -1;
}

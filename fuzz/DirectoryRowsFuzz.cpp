// The directory list's rows for arbitrary directories and sub-directory names.
//
// Input: the first line is a directory path, every further line the bytes of
// a sub-directory name. The path is first made absolute and clean, as
// ResolveDirectory gives it (which is what the control passes); the rows must
// then be: the root, one row per ancestor and the current directory (each
// the path so far, captioned with its last name, one level deeper than the
// row before), then every visible sub-directory once, sorted as the lists
// sort, each one level below the current directory and opening the current
// path joined with its name. The raw path is fed too: nothing may crash.

#include "DirectoryRows.h"
#include "FileMask.h"
#include "FuzzSupport.h"

using fuzz::Show;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<QByteArray> lines = fuzz::Lines(fuzz::Bytes(data, size));
    QStringList subdirectories;
    for (std::size_t i = 1; i < lines.size(); ++i) subdirectories << fuzz::NameFrom(lines[i]);

    // Whatever the path, no crash and exactly one Current row.
    {
        const QString raw = DecodeFileName(lines[0]);
        const std::vector<DirectoryRow> rows = BuildDirectoryRows(raw, subdirectories);
        FUZZ_CHECK(!rows.empty() && CurrentRowIndex(rows) >= 0, Show(raw));
    }

    // A clean absolute path.
    QStringList names;
    QByteArray path = lines[0];
    path.replace('\0', '_');
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..") continue;
        names << DecodeFileName(part);
    }
    const QString directory = QLatin1Char('/') + names.join(QLatin1Char('/'));
    const std::vector<DirectoryRow> rows = BuildDirectoryRows(directory, subdirectories);

    QStringList visible;
    for (const QString& s : subdirectories)
        if (!s.isEmpty() && !IsHiddenName(s)) visible << s;
    SortIgnoringCase(visible);

    const qsizetype depth = names.size();
    FUZZ_CHECK(qsizetype(rows.size()) == depth + 1 + visible.size(), Show(directory));
    FUZZ_CHECK(CurrentRowIndex(rows) == depth, Show(directory));

    using Kind = DirectoryRow::Kind;
    FUZZ_CHECK(rows[0].path == "/" && rows[0].caption == "/" && rows[0].level == 0, Show(directory));
    FUZZ_CHECK(rows[0].kind == (depth == 0 ? Kind::Current : Kind::Root), Show(directory));
    QString sofar;
    for (qsizetype i = 0; i < depth; ++i) {
        const DirectoryRow& row = rows[std::size_t(i + 1)];
        sofar += QLatin1Char('/') + names[i];
        FUZZ_CHECK(row.path == sofar, Show(row.path) + " vs " + Show(sofar));
        FUZZ_CHECK(row.caption == names[i], Show(row.caption));
        FUZZ_CHECK(row.level == i + 1, Show(directory));
        FUZZ_CHECK(row.kind == (i + 1 == depth ? Kind::Current : Kind::Ancestor), Show(directory));
    }
    FUZZ_CHECK(rows[std::size_t(depth)].path == directory, Show(directory));
    for (qsizetype k = 0; k < visible.size(); ++k) {
        const DirectoryRow& row = rows[std::size_t(depth + 1 + k)];
        FUZZ_CHECK(row.kind == Kind::Subdirectory, Show(row.caption));
        FUZZ_CHECK(row.caption == visible[k], Show(row.caption) + " vs " + Show(visible[k]));
        FUZZ_CHECK(row.level == depth + 1, Show(row.caption));
        FUZZ_CHECK(row.path == JoinFileName(directory, visible[k]), Show(row.path));
        FUZZ_CHECK(row.path == (depth == 0 ? QStringLiteral("/") : directory + QLatin1Char('/')) + visible[k],
                   Show(row.path));
    }
    return 0;
}

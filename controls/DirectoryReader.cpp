/*
 * Turns the system's directory calls into resolved paths and sorted name lists held in Qt strings.
 * Names are converted on the way in and out, and a SystemError from below becomes the folder error
 * the controls expect. Both readers filter entries as they are visited and collect each name with
 * its case-folded key, so the final sort need not fold again.
 */
#include "DirectoryReader.h"

#include "Exception.h"
#include "FileNames.h"
#include "SystemFiles.h"
#include "Texts.h"

namespace {

using Platform::DirectoryEntry;
using Platform::EntryType;

// Calls visit(entry) for every visible entry of `directory`.
template <typename Visit>
void ForEachVisibleEntry(const QString& directory, Visit&& visit) {
    try {
        Platform::ForEachVisibleEntry(ToNativeFileName(directory), visit);
    } catch (const Platform::SystemError& error) {
        ThrowCannotOpenFolder(directory, error);
    }
}

} // namespace

QString ResolveDirectory(const QString& directory) {
    if (directory.isEmpty()) throw EInOutError(Texts::NoFolderName());
    try {
        return FromNativeFileName(Platform::ResolveDirectory(ToNativeFileName(directory)));
    } catch (const Platform::SystemError& error) {
        // Has to throw in every case: no value is returned after it.
        ThrowCannotOpenFolder(directory, error);
    }
}

QStringList ReadMatchingFiles(const QString& directory, const FileMask& mask) {
    std::vector<SortEntry> entries;
    ForEachVisibleEntry(directory, [&](const DirectoryEntry& entry) {
        // Drops only what is already known to be a directory; an entry of unknown type goes on and
        // is settled by Type() below.
        if (entry.KnownType() == EntryType::Directory) return;
        QString name = FromNativeFileName(entry.Name());
        QString key = FoldCase(name);
        // Match before the type test: most names fail the mask, and the type
        // test may cost a system call.
        if (!mask.MatchesFolded(key)) return;
        if (entry.Type() != EntryType::RegularFile) return;
        entries.push_back({std::move(key), std::move(name)});
    });
    return SortedNames(std::move(entries));
}

QStringList ReadSubdirectories(const QString& directory) {
    std::vector<SortEntry> entries;
    ForEachVisibleEntry(directory, [&](const DirectoryEntry& entry) {
        if (entry.KnownType() == EntryType::RegularFile) return;
        if (entry.Type() != EntryType::Directory) return;
        QString name = FromNativeFileName(entry.Name());
        // Braces evaluate left to right, so the key is made before the name is moved away.
        entries.push_back({FoldCase(name), std::move(name)});
    });
    return SortedNames(std::move(entries));
}

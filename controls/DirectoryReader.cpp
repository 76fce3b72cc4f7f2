#include "DirectoryReader.h"

#include "Exception.h"
#include "FileNames.h"
#include "Texts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

[[noreturn]] void ThrowSystemError(const QString& directory, int error) {
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    throw EInOutError(Texts::CannotOpenFolder(directory, reason), directory, reason);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

enum class EntryType { RegularFile, Directory, Other };

// The type of the entry, following symbolic links. d_type saves a stat call
// on the file systems that fill it in; links and unknown types need one.
EntryType TypeOf(DIR* dir, const dirent* entry) {
    switch (entry->d_type) {
    case DT_REG: return EntryType::RegularFile;
    case DT_DIR: return EntryType::Directory;
    case DT_LNK:
    case DT_UNKNOWN: break;
    default: return EntryType::Other;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) return EntryType::Other;  // broken link, vanished
    if (S_ISREG(st.st_mode)) return EntryType::RegularFile;
    if (S_ISDIR(st.st_mode)) return EntryType::Directory;
    return EntryType::Other;
}

// Calls visit(name bytes, DIR*, dirent*) for every visible entry.
template <typename Visit>
void ForEachVisibleEntry(const QString& directory, Visit&& visit) {
    const QByteArray path = EncodeFileName(directory);
    DirHandle dir(::opendir(path.constData()));
    if (!dir) ThrowSystemError(directory, errno);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) ThrowSystemError(directory, errno);
            return;
        }
        if (entry->d_name[0] == '.') continue;  // hidden, ".", ".."
        visit(dir.get(), entry);
    }
}

} // namespace

QString ResolveDirectory(const QString& directory) {
    if (directory.isEmpty()) throw EInOutError(Texts::NoFolderName());
    const QByteArray path = EncodeFileName(directory);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    if (!resolved) ThrowSystemError(directory, errno);
    struct stat st {};
    if (::stat(resolved.get(), &st) != 0) ThrowSystemError(directory, errno);
    if (!S_ISDIR(st.st_mode)) ThrowSystemError(directory, ENOTDIR);
    return DecodeFileName(QByteArray(resolved.get()));
}

QStringList ReadMatchingFiles(const QString& directory, const FileMask& mask) {
    std::vector<SortEntry> entries;
    ForEachVisibleEntry(directory, [&](DIR* dir, const dirent* entry) {
        if (entry->d_type == DT_DIR) return;
        QString name = DecodeFileName(QByteArray::fromRawData(entry->d_name, qsizetype(std::strlen(entry->d_name))));
        QString key = FoldCase(name);
        // Match before the type test: most names fail the mask, and the type
        // test may cost a stat call.
        if (!mask.MatchesFolded(key)) return;
        if (TypeOf(dir, entry) != EntryType::RegularFile) return;
        entries.push_back({std::move(key), std::move(name)});
    });
    return SortedNames(std::move(entries));
}

QStringList ReadSubdirectories(const QString& directory) {
    std::vector<SortEntry> entries;
    ForEachVisibleEntry(directory, [&](DIR* dir, const dirent* entry) {
        if (entry->d_type == DT_REG) return;
        if (TypeOf(dir, entry) != EntryType::Directory) return;
        QString name = DecodeFileName(QByteArray(entry->d_name));
        entries.push_back({FoldCase(name), std::move(name)});
    });
    return SortedNames(std::move(entries));
}

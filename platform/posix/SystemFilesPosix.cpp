// SystemFiles.h on Linux and other POSIX systems: names are bytes.
#include "SystemFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

[[noreturn]] void Throw(int error) { throw SystemError(error, std::strerror(error)); }
// Reads errno right where it is called, so it must follow the failed call before anything else can
// overwrite the value.
[[noreturn]] void ThrowErrno() { Throw(errno); }

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// System calls take NUL-terminated names.
std::string Terminated(NativeView path) { return std::string(path); }

EntryType TypeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::RegularFile;
    if (S_ISDIR(mode)) return EntryType::Directory;
    return EntryType::Other;
}

} // namespace

EntryType DirectoryEntry::Type() const {
    // ListDirectory leaves known_ empty for links and unknown types, and these are looked up
    // relative to the open directory. So Type() has to be called from within the visit, while the
    // listing is still open. Flag 0 follows links: a link to a directory counts as a Directory.
    if (known_) return *known_;
    // d_name is NUL-terminated, so the view's data can go to the call.
    struct stat st {};
    if (::fstatat(::dirfd(static_cast<DIR*>(const_cast<void*>(listing_))), name_.data(), &st, 0) != 0)
        return EntryType::Other;  // broken link, vanished
    return TypeOfMode(st.st_mode);
}

void ListDirectory(NativeView directory, EntryVisit visit, void* context) {
    DirHandle dir(::opendir(Terminated(directory).c_str()));
    if (!dir) ThrowErrno();
    DirectoryEntry entry;
    entry.listing_ = dir.get();
    for (;;) {
        // readdir returns null both at the end and on failure, and errno alone tells them apart.
        // It is cleared on each round because the visitor may have left a value in it.
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) ThrowErrno();
            return;
        }
        if (d->d_name[0] == '.') continue;  // hidden, ".", ".."
        // The view points into readdir's own buffer, which the next round may overwrite; a visitor
        // that keeps the name must copy it.
        entry.name_ = NativeView(d->d_name);
        // d_type saves a stat call on the file systems that fill it in;
        // links and unknown types need one.
        switch (d->d_type) {
        case DT_REG: entry.known_ = EntryType::RegularFile; break;
        case DT_DIR: entry.known_ = EntryType::Directory; break;
        case DT_LNK:
        // The same entry serves every name, so without the reset a link would keep the type of the
        // name before it.
        case DT_UNKNOWN: entry.known_.reset(); break;
        default: entry.known_ = EntryType::Other; break;
        }
        visit(context, entry);
    }
}

NativeString CanonicalPath(NativeView path) {
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(Terminated(path).c_str(), nullptr), &std::free);
    if (!resolved) ThrowErrno();
    return NativeString(resolved.get());
}

NativeString ResolveDirectory(NativeView path) {
    NativeString resolved = CanonicalPath(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) ThrowErrno();
    // stat succeeded here, so errno says nothing and the code is given explicitly.
    if (!S_ISDIR(st.st_mode)) Throw(ENOTDIR);
    return resolved;
}

EntryType PathType(NativeView path) {
    struct stat st {};
    // A path that cannot be examined is reported as Other, not as an exception.
    if (::stat(Terminated(path).c_str(), &st) != 0) return EntryType::Other;
    return TypeOfMode(st.st_mode);
}

NativeString WorkingDirectory() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return NativeString(buffer.c_str());
        if (errno != ERANGE) ThrowErrno();
        // ERANGE means the path did not fit: 4096 bytes become 8192, then 16384, until it does.
        buffer.resize(buffer.size() * 2);
    }
}

void SetWorkingDirectory(NativeView directory) {
    if (::chdir(Terminated(directory).c_str()) != 0) ThrowErrno();
}

// "/Music" gives 1; "Music" and the empty path give 0.
std::size_t RootLength(NativeView path) { return !path.empty() && path.front() == '/' ? 1 : 0; }

NativeString DriveWorkingDirectory(NativeChar) { return WorkingDirectory(); }

MediaFile::MediaFile(NativeView path) {
    // Non-blocking, so opening a FIFO returns at once instead of waiting
    // for a writer.
    const int fd = ::open(Terminated(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) ThrowErrno();
    handle_ = fd;
    // From here on the destructor does not run if the constructor throws:
    // close by hand.
    struct stat info {};
    int refused = 0;
    const char* reason = nullptr;
    if (::fstat(fd, &info) != 0) {
        // Saved now, since the close below may change errno.
        refused = errno;
    } else if (S_ISDIR(info.st_mode)) {
        refused = EISDIR;
        reason = "it is a directory";
    } else if (!S_ISREG(info.st_mode)) {
        refused = ENODEV;
        reason = "it is not a regular file";
    }
    if (refused != 0) {
        ::close(fd);
        if (reason) throw SystemError(refused, reason);
        Throw(refused);
    }
    size_ = std::uint64_t(info.st_size);
}

MediaFile::~MediaFile() { ::close(int(handle_)); }

std::size_t MediaFile::Read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    // One read may deliver less than asked, so the loop goes on until the buffer is full or the
    // file ends. A result below count therefore means end of file.
    while (done < count) {
        const ssize_t n = ::read(int(handle_), static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowErrno();
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

std::vector<LogicalDrive> LogicalDrives() { return {}; }

} // namespace Platform

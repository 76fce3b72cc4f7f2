#pragma once
// The file-system services that differ from one operating system to the
// next, behind one small interface: listing a directory, the process's
// current directory, resolving a path, opening a media file for reading and
// the drive letters. posix/SystemFilesPosix.cpp and
// windows/SystemFilesWindows.cpp implement it side by side and the build
// compiles the one of its target. Nothing here uses Qt, so the Windows side
// is built and tested on its own (tests/windows); FileNames.h carries names
// to and from QString.
//
// Names travel as the system spells them (NativeString): the bytes of the
// name on POSIX systems, UTF-16 on Windows, where only the wide ("W") calls
// are used, never the ANSI code page. A Japanese name on a Western Windows
// lists and opens like any other.
//
// Failures throw SystemError with the system's error number and reason.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Platform {

// SORVANTA_WIDE_NAMES gives a POSIX compiler Windows' types, so that the
// Windows code that needs Qt compiles in every build (tests/portability).
#if defined(_WIN32) || defined(SORVANTA_WIDE_NAMES)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeString = std::basic_string<NativeChar>;
using NativeView = std::basic_string_view<NativeChar>;

// What a system call reported: its error number (errno, or GetLastError on
// Windows) and the system's reason in UTF-8, without a final period.
class SystemError : public std::runtime_error {
public:
    SystemError(int code, const std::string& reason) : std::runtime_error(reason), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};

enum class EntryType { RegularFile, Directory, Other };

// One entry met while listing a directory; valid only during the visit.
class DirectoryEntry {
public:
    NativeView Name() const { return name_; }
    // The type when the listing itself tells it; empty when finding out
    // takes a system call (Type()). Callers that can reject an entry by its
    // name test the name first.
    std::optional<EntryType> KnownType() const { return known_; }
    // The type, links followed on POSIX systems: a link to a regular file
    // is a RegularFile, a broken link or one that vanished is Other. On
    // Windows a symbolic link or junction to a file is Other (MediaFile
    // refuses it, so there is nothing to play), one to a directory is a
    // Directory (it can be browsed like the links of POSIX systems).
    EntryType Type() const;

    // Filled in by the implementation.
    NativeView name_;
    std::optional<EntryType> known_;
    const void* listing_ = nullptr;
};

using EntryVisit = void (*)(void* context, const DirectoryEntry& entry);

// Calls visit(context, entry) for every visible entry of `directory`: "."
// and "..", and hidden entries (a leading "." on POSIX systems, the hidden
// or system attribute on Windows) are left out. Throws SystemError when the
// directory cannot be read (missing, vanished, not a directory, no access).
void ListDirectory(NativeView directory, EntryVisit visit, void* context);

template <typename Visit>
void ForEachVisibleEntry(NativeView directory, Visit&& visit) {
    using V = std::remove_reference_t<Visit>;
    ListDirectory(
        directory, [](void* context, const DirectoryEntry& entry) { (*static_cast<V*>(context))(entry); },
        const_cast<void*>(static_cast<const void*>(&visit)));
}

// `path` made absolute against the current directory and clean: "." and
// ".." taken out, on POSIX systems also every symbolic link resolved
// (realpath), on Windows separators made "\" and the drive letter upper
// case (GetFullPathNameW). No trailing separator except on a root ("/",
// "C:\"). Throws SystemError when it does not exist.
NativeString CanonicalPath(NativeView path);

// CanonicalPath of an existing directory; throws SystemError when `path`
// does not exist or is not a directory.
NativeString ResolveDirectory(NativeView path);

// The type of what `path` names, links followed; Other when there is
// nothing there or it cannot be examined.
EntryType PathType(NativeView path);

// The process's current directory, and making another one current.
// (Named apart from the Windows macros GetCurrentDirectory and
// SetCurrentDirectory.)
NativeString WorkingDirectory();
void SetWorkingDirectory(NativeView directory);

// The length of the root that begins `path`: 1 for "/" on POSIX systems;
// on Windows 3 for "C:\", 2 for "C:", the length of "\\server\share" for a
// UNC path (either separator), and 1 for a path that begins with one
// separator ("\Music": the root of the current directory's drive); 0 for a
// relative path. A drive without a separator ("C:Music") is relative to
// that drive's current directory (DriveWorkingDirectory).
std::size_t RootLength(NativeView path);

// The directory a drive-relative path ("D:Music") is read against on
// Windows, where every drive has a current directory: the process's own when
// it lies on drive `letter`, else the one the environment keeps for that
// drive ("=D:", as the command prompt sets it), else the drive's root ("D:\").
// No trailing separator except on a root. POSIX systems have no drives:
// there it is WorkingDirectory().
NativeString DriveWorkingDirectory(NativeChar letter);

// A media file open for reading, for the media component. Only a regular
// file opens: a directory, a device, a FIFO or a missing file fails at once
// with the system's reason instead of blocking a library's open or being
// read as an endless stream. A FIFO never blocks the open.
//
// Links: on POSIX systems a symbolic link opens its target (the file list
// lists it as that file). On Windows a name that is a symbolic link or a
// junction is refused (FILE_FLAG_OPEN_REPARSE_POINT and the reparse tag),
// as the file list leaves it out; other programs may read the file while it
// is open. The handle is closed when the object goes, on every path.
class MediaFile {
public:
    explicit MediaFile(NativeView path);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    std::uint64_t Size() const { return size_; }
    // Reads up to `count` bytes from where the last read ended; fewer only
    // at the end of the file. Throws SystemError.
    std::size_t Read(void* buffer, std::size_t count);

private:
    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
    std::uint64_t size_ = 0;
};

// The drive letters of a Windows machine; a system without drive letters
// has none.
enum class DriveKind { Removable, Fixed, CdRom, Ram, Network };
struct LogicalDrive {
    NativeChar letter = 0;    // 'A'..'Z'
    DriveKind kind = DriveKind::Fixed;
    NativeString label;       // the volume label (never asked of a removable drive)
    NativeString networkPath; // "\\server\share" of a network drive, when it can be had
};
std::vector<LogicalDrive> LogicalDrives();

} // namespace Platform

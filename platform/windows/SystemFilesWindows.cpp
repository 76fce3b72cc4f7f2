// SystemFiles.h on Windows: names are UTF-16 and only the wide ("W") calls
// are used, so no name ever passes through the ANSI code page.
#include "SystemFiles.h"

#include "ReparsePoints.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winnetwk.h>

#include <algorithm>
#include <memory>

namespace Platform {

namespace {

// The system's reason for `error` in UTF-8, without the final period and
// line break FormatMessage adds.
std::string Reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length && text ? std::wstring(text, length) : std::wstring();
    if (text) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    if (wide.empty()) return "error " + std::to_string(error);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

[[noreturn]] void Throw(DWORD error) { throw SystemError(int(error), Reason(error)); }
[[noreturn]] void ThrowLast() { Throw(::GetLastError()); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// System calls take NUL-terminated names. Long paths (MAX_PATH and more)
// get the "\\?\" prefix, which lifts the limit for absolute, clean paths.
std::wstring SystemName(NativeView path) {
    std::wstring name(path);
    if (name.size() < MAX_PATH - 12 || name.rfind(LR"(\\?\)", 0) == 0) return name;
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    if (name.rfind(LR"(\\)", 0) == 0) return LR"(\\?\UNC\)" + name.substr(2);
    if (name.size() >= 3 && name[1] == L':' && name[2] == L'\\') return LR"(\\?\)" + name;
    return name;
}

// While it lives, a drive without a medium fails at once instead of
// bringing up the system's "insert a disk" box.
class QuietDriveErrors {
public:
    QuietDriveErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &saved_); }
    ~QuietDriveErrors() { ::SetThreadErrorMode(saved_, nullptr); }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    DWORD saved_ = 0;
};

struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

EntryType TypeOfFound(const WIN32_FIND_DATAW& data) {
    const DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Directory;
    if (IsLink(attributes, data.dwReserved0)) return EntryType::Other;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
    return EntryType::RegularFile;
}

} // namespace

EntryType DirectoryEntry::Type() const { return known_.value_or(EntryType::Other); }

void ListDirectory(NativeView directory, EntryVisit visit, void* context) {
    std::wstring pattern = SystemName(directory);
    if (pattern.empty() || !IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    const QuietDriveErrors quiet;
    WIN32_FIND_DATAW data{};
    // The basic level leaves out the 8.3 short names; the large fetch reads
    // big directories in fewer round trips.
    HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return;  // a drive root with nothing on it
        Throw(error);
    }
    const std::unique_ptr<void, FindCloser> find(first);
    DirectoryEntry entry;
    do {
        const NativeView name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        entry.name_ = name;
        entry.known_ = TypeOfFound(data);
        visit(context, entry);
    } while (::FindNextFileW(first, &data));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) Throw(error);
}

NativeString CanonicalPath(NativeView path) {
    if (path.empty()) Throw(ERROR_PATH_NOT_FOUND);
    const QuietDriveErrors quiet;
    const std::wstring name = SystemName(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0) ThrowLast();
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (::GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) ThrowLast();
    // The "\\?\" prefix was only for the system's sake.
    if (full.rfind(LR"(\\?\UNC\)", 0) == 0) full = LR"(\\)" + full.substr(8);
    else if (full.rfind(LR"(\\?\)", 0) == 0) full.erase(0, 4);
    while (full.size() > RootLength(full) && full.size() > 1 && IsSeparator(full.back())) full.pop_back();
    // One spelling per drive, as the drive list has it.
    if (full.size() >= 2 && full[1] == L':' && full[0] >= L'a' && full[0] <= L'z') full[0] = wchar_t(full[0] - 32);
    return full;
}

NativeString ResolveDirectory(NativeView path) {
    NativeString resolved = CanonicalPath(path);
    const DWORD attributes = ::GetFileAttributesW(SystemName(resolved).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLast();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) Throw(ERROR_DIRECTORY);
    return resolved;
}

EntryType PathType(NativeView path) {
    const DWORD attributes = ::GetFileAttributesW(SystemName(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE)) return EntryType::Other;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryType::Directory : EntryType::RegularFile;
}

NativeString WorkingDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data());
        if (length == 0) ThrowLast();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

void SetWorkingDirectory(NativeView directory) {
    if (!::SetCurrentDirectoryW(std::wstring(directory).c_str())) ThrowLast();
}

std::size_t RootLength(NativeView path) {
    if (path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share: the server, a separator, the share.
        std::size_t i = 2;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i == 2 || i == path.size()) return path.size();
        ++i;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        return i;
    }
    // "\Music": rooted, on the current directory's drive.
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

NativeString DriveWorkingDirectory(NativeChar letter) {
    // The system reads "D:" alone as that drive's current directory, by the
    // rules SystemFiles.h gives; the drive need not exist. Upper case, as
    // the environment names the drives' directories.
    if (letter >= L'a' && letter <= L'z') letter = wchar_t(letter - 32);
    const wchar_t drive[] = {letter, L':', L'\0'};
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(drive, DWORD(full.size()), full.data(), nullptr);
        if (length == 0) return NativeString{letter, L':', L'\\'};
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    while (full.size() > RootLength(full) && IsSeparator(full.back())) full.pop_back();
    return full;
}

MediaFile::MediaFile(NativeView path) {
    const std::wstring name = SystemName(path);
    // The name itself is opened, never what a link or junction points to;
    // other programs may go on reading the file.
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A directory cannot be opened without backup semantics and reads
        // as "access denied": say what it is.
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw SystemError(int(ERROR_DIRECTORY), "it is a directory");
        Throw(error);
    }
    // The handle is closed on every way out of here that throws; the
    // destructor takes it over only once the constructor has finished.
    struct Guard {
        HANDLE handle;
        ~Guard() {
            if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        }
    } guard{file};

    if (::GetFileType(file) != FILE_TYPE_DISK) throw SystemError(int(ERROR_BAD_FILE_TYPE), "it is not a regular file");
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) ThrowLast();
    if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw SystemError(int(ERROR_DIRECTORY), "it is a directory");
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (IsLink(tag.FileAttributes, tag.ReparseTag))
            throw SystemError(int(ERROR_CANT_ACCESS_FILE), "it is a symbolic link or junction");
        // Any other reparse point (a placeholder of cloud storage) is the
        // file itself: open it the ordinary way, so its content is there.
        ::CloseHandle(file);
        guard.handle = INVALID_HANDLE_VALUE;
        file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) ThrowLast();
        guard.handle = file;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) ThrowLast();
    size_ = std::uint64_t(size.QuadPart);
    handle_ = reinterpret_cast<std::intptr_t>(file);
    guard.handle = INVALID_HANDLE_VALUE;
}

MediaFile::~MediaFile() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::size_t MediaFile::Read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const DWORD ask = DWORD(std::min<std::size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(buffer) + done, ask, &got, nullptr))
            ThrowLast();
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::vector<LogicalDrive> LogicalDrives() {
    std::vector<LogicalDrive> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        LogicalDrive drive;
        drive.letter = wchar_t(L'A' + i);
        const wchar_t root[] = {drive.letter, L':', L'\\', 0};
        switch (::GetDriveTypeW(root)) {
        case DRIVE_REMOVABLE: drive.kind = DriveKind::Removable; break;
        case DRIVE_FIXED: drive.kind = DriveKind::Fixed; break;
        case DRIVE_CDROM: drive.kind = DriveKind::CdRom; break;
        case DRIVE_RAMDISK: drive.kind = DriveKind::Ram; break;
        case DRIVE_REMOTE: drive.kind = DriveKind::Network; break;
        default: continue;  // no root directory, unknown
        }
        // A removable drive is not asked for its label: without a medium
        // the question waits for one (or brings up the system's "insert a
        // disk" box).
        if (drive.kind != DriveKind::Removable) {
            wchar_t label[MAX_PATH + 1] = {};
            if (::GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
                drive.label = label;
        }
        if (drive.kind == DriveKind::Network) {
            const wchar_t local[] = {drive.letter, L':', 0};
            wchar_t remote[MAX_PATH + 1] = {};
            DWORD length = MAX_PATH + 1;
            if (::WNetGetConnectionW(local, remote, &length) == NO_ERROR) drive.networkPath = remote;
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

} // namespace Platform

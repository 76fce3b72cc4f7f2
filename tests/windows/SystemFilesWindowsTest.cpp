// The Windows file services (platform/windows/SystemFilesWindows.cpp) on a
// real Windows file system: run under Wine by every `make test`, and on
// Windows as they are. Names are made with the wide calls only.
#include "ReparsePoints.h"
#include "SystemFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Platform::EntryType;
using Platform::NativeString;
using Platform::SystemError;

std::string Utf8(const std::wstring& wide) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// `path` as the system's calls take it whatever its length ("\\?\").
NativeString Long(const NativeString& path) { return L"\\\\?\\" + path; }

// A fresh directory under the temporary folder, removed with its content.
class TempDir {
public:
    TempDir() {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, base);
        path_ = NativeString(base) + L"sorvanta-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter_++);
        EXPECT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr)) << ::GetLastError();
    }
    ~TempDir() { RemoveTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const NativeString& Path() const { return path_; }
    NativeString Path(const NativeString& relative) const { return path_ + L"\\" + relative; }

    void File(const NativeString& relative, const std::string& content = "data", DWORD attributes = 0) const {
        const NativeString name = Path(relative);
        HANDLE h = ::CreateFileW(Long(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << Utf8(name) << " " << ::GetLastError();
        DWORD written = 0;
        ::WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
        ::CloseHandle(h);
        if (attributes) ::SetFileAttributesW(Long(name).c_str(), attributes);
    }
    void Dir(const NativeString& relative, DWORD attributes = 0) const {
        const NativeString name = Path(relative);
        ASSERT_TRUE(::CreateDirectoryW(Long(name).c_str(), nullptr)) << Utf8(name) << " " << ::GetLastError();
        if (attributes) ::SetFileAttributesW(Long(name).c_str(), attributes);
    }

    static void RemoveTree(const NativeString& path) {
        WIN32_FIND_DATAW data{};
        HANDLE find = ::FindFirstFileW(Long(path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const NativeString name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const NativeString full = path + L"\\" + name;
                ::SetFileAttributesW(Long(full).c_str(), FILE_ATTRIBUTE_NORMAL);
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
                else ::DeleteFileW(Long(full).c_str());
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(Long(path).c_str());
    }

private:
    NativeString path_;
    static inline int counter_ = 0;
};

struct Listed {
    NativeString name;
    EntryType type;
    bool operator==(const Listed&) const = default;
    bool operator<(const Listed& other) const { return name < other.name; }
};

void PrintTo(const Listed& l, std::ostream* out) {
    static const char* const kTypes[] = {"file", "directory", "other"};
    *out << Utf8(l.name) << " (" << kTypes[int(l.type)] << ")";
}

// `entries` in the order List gives (UTF-16 code units).
std::vector<Listed> Sorted(std::vector<Listed> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<Listed> List(const NativeString& directory) {
    std::vector<Listed> out;
    Platform::ForEachVisibleEntry(directory, [&](const Platform::DirectoryEntry& e) {
        out.push_back({NativeString(e.Name()), e.Type()});
    });
    return Sorted(std::move(out));
}

std::string ReadAll(const NativeString& path) {
    Platform::MediaFile file(path);
    std::string content(std::size_t(file.Size()), '\0');
    content.resize(file.Read(content.data(), content.size()));
    return content;
}

// Names outside the Western ANSI code page, which the "A" calls would turn
// into question marks: Japanese, an emoji (a surrogate pair), both.
const NativeString kJapanese = L"\u97F3\u697D.mid";                 // 音楽.mid
const NativeString kEmoji = L"\U0001F3B5 song.mp3";
const NativeString kJapaneseDir = L"\u30D5\u30A9\u30EB\u30C0";      // フォルダ

TEST(WindowsSystemFiles, WideNamesListOpenAndBecomeCurrent) {
    TempDir t;
    t.File(kJapanese, "MThd");
    t.File(kEmoji, "ID3");
    t.Dir(kJapaneseDir);
    t.File(kJapaneseDir + L"\\" + kJapanese, "inner");

    EXPECT_EQ(List(t.Path()), Sorted({{kEmoji, EntryType::RegularFile},
                                                   {kJapaneseDir, EntryType::Directory},
                                                   {kJapanese, EntryType::RegularFile}}));
    EXPECT_EQ(ReadAll(t.Path(kJapanese)), "MThd");
    EXPECT_EQ(ReadAll(t.Path(kEmoji)), "ID3");
    EXPECT_EQ(Platform::PathType(t.Path(kJapaneseDir)), EntryType::Directory);

    const NativeString saved = Platform::WorkingDirectory();
    Platform::SetWorkingDirectory(t.Path(kJapaneseDir));
    EXPECT_EQ(Platform::WorkingDirectory(), Platform::ResolveDirectory(t.Path(kJapaneseDir)));
    // Relative names now resolve inside the Japanese directory.
    EXPECT_EQ(ReadAll(kJapanese), "inner");
    EXPECT_EQ(Platform::ResolveDirectory(L".."), Platform::ResolveDirectory(t.Path()));
    Platform::SetWorkingDirectory(saved);
}

TEST(WindowsSystemFiles, ListingLeavesOutHiddenSystemAndDots) {
    TempDir t;
    t.File(L"shown.mp3");
    t.File(L"hidden.mp3", "x", FILE_ATTRIBUTE_HIDDEN);
    t.File(L"system.mp3", "x", FILE_ATTRIBUTE_SYSTEM);
    t.File(L"readonly.mp3", "x", FILE_ATTRIBUTE_READONLY);
    t.File(L"archive.mp3", "x", FILE_ATTRIBUTE_ARCHIVE);
    t.Dir(L"Folder");
    t.Dir(L"HiddenFolder", FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(List(t.Path()), Sorted({{L"Folder", EntryType::Directory},
                                                   {L"archive.mp3", EntryType::RegularFile},
                                                   {L"readonly.mp3", EntryType::RegularFile},
                                                   {L"shown.mp3", EntryType::RegularFile}}));
    // Both separators, and a trailing one, name the same directory.
    NativeString forward = t.Path();
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    EXPECT_EQ(List(forward + L"/"), List(t.Path()));
    EXPECT_TRUE(List(t.Path(L"Folder")).empty());
}

TEST(WindowsSystemFiles, DirectoryThatVanishedFailsWithTheSystemsReason) {
    TempDir t;
    t.Dir(L"gone");
    const NativeString gone = t.Path(L"gone");
    const NativeString resolved = Platform::ResolveDirectory(gone);
    ASSERT_TRUE(::RemoveDirectoryW(gone.c_str()));

    for (const NativeString& path : {gone, resolved, gone + L"\\child"}) {
        try {
            List(path);
            ADD_FAILURE() << "listed " << Utf8(path);
        } catch (const SystemError& e) {
            EXPECT_TRUE(e.Code() == ERROR_PATH_NOT_FOUND || e.Code() == ERROR_FILE_NOT_FOUND) << e.Code();
            EXPECT_FALSE(std::string(e.what()).empty());
            EXPECT_NE(std::string(e.what()).back(), '.') << e.what();
        }
        EXPECT_THROW(Platform::ResolveDirectory(path), SystemError);
        EXPECT_THROW(Platform::SetWorkingDirectory(path), SystemError);
        EXPECT_EQ(Platform::PathType(path), EntryType::Other);
    }
    // A file is not a directory.
    t.File(L"file.mp3");
    try {
        Platform::ResolveDirectory(t.Path(L"file.mp3"));
        ADD_FAILURE() << "a file resolved as a directory";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.Code(), int(ERROR_DIRECTORY));
    }
}

TEST(WindowsSystemFiles, MediaFileOpensOnlyRegularFilesAndClosesOnEveryPath) {
    TempDir t;
    t.File(L"tone.wav", "RIFF....WAVE");
    t.File(L"empty.mid", "");
    t.Dir(L"folder.mp3");

    {
        Platform::MediaFile file(t.Path(L"tone.wav"));
        EXPECT_EQ(file.Size(), 12u);
        char head[4] = {};
        EXPECT_EQ(file.Read(head, 4), 4u);
        EXPECT_EQ(std::string(head, 4), "RIFF");
        // Shared for reading: another reader gets in, a writer does not.
        HANDLE reader = ::CreateFileW(t.Path(L"tone.wav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        ::CloseHandle(reader);
        HANDLE writer = ::CreateFileW(t.Path(L"tone.wav").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
        EXPECT_EQ(file.Read(head, 4), 4u);
        EXPECT_EQ(std::string(head, 4), "....");
        EXPECT_EQ(file.Read(head, 4), 4u);
        EXPECT_EQ(file.Read(head, 4), 0u);  // the end
    }
    EXPECT_EQ(ReadAll(t.Path(L"empty.mid")), "");

    struct Refused {
        NativeString path;
        const char* reason;  // part of the message, or null for the system's own
    };
    const Refused refused[] = {
        {t.Path(L"folder.mp3"), "it is a directory"},
        {t.Path(L"missing.mp3"), nullptr},
        {t.Path(L"folder.mp3\\missing.mp3"), nullptr},
        {L"NUL", "it is not a regular file"},
    };
    for (const Refused& r : refused) {
        for (int round = 0; round < 3; ++round) {
            try {
                Platform::MediaFile file(r.path);
                ADD_FAILURE() << "opened " << Utf8(r.path);
            } catch (const SystemError& e) {
                if (r.reason) {
                    EXPECT_EQ(std::string(e.what()), r.reason) << Utf8(r.path);
                } else {
                    EXPECT_FALSE(std::string(e.what()).empty());
                }
            }
        }
    }
    // No handle was left open on any of those paths, nor by the reads: the
    // whole tree can be deleted (an open handle without delete sharing
    // would keep its file).
    EXPECT_TRUE(::DeleteFileW(t.Path(L"tone.wav").c_str())) << ::GetLastError();
    EXPECT_TRUE(::DeleteFileW(t.Path(L"empty.mid").c_str())) << ::GetLastError();
    EXPECT_TRUE(::RemoveDirectoryW(t.Path(L"folder.mp3").c_str())) << ::GetLastError();
}

TEST(WindowsSystemFiles, ReparsePointsThatNameAnotherFileAreLinks) {
    constexpr std::uint32_t kReparse = Platform::kAttributeReparsePoint;
    constexpr std::uint32_t kDirectory = 0x10;
    struct Case {
        std::uint32_t attributes;
        std::uint32_t tag;
        bool link;
    } const cases[] = {
        {kReparse, 0xA000000C, true},               // IO_REPARSE_TAG_SYMLINK
        {kReparse | kDirectory, 0xA0000003, true},  // IO_REPARSE_TAG_MOUNT_POINT: a junction
        {kReparse, 0xA000001D, true},               // IO_REPARSE_TAG_LX_SYMLINK (WSL)
        {kReparse, 0x9000001A, false},              // IO_REPARSE_TAG_CLOUD: a OneDrive placeholder
        {kReparse, 0x80000017, false},              // IO_REPARSE_TAG_WOF: a compressed file
        {kReparse, 0x8000001B, false},              // IO_REPARSE_TAG_APPEXECLINK: runs, names no file
        {0x20, 0xA000000C, false},                  // no reparse point: the tag field means nothing
        {0x20, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::IsLink(c.attributes, c.tag), c.link) << std::hex << c.attributes << " " << c.tag;
}

// A real symbolic link and junction. Wine 8 cannot make reparse points
// (CreateSymbolicLinkW reports success and makes nothing; setting a
// junction's reparse data is "not supported"), so there this test skips and
// the table above carries the rule; on Windows it runs.
TEST(WindowsSystemFiles, SymbolicLinkAndJunctionAreRefused) {
    TempDir t;
    t.File(L"target.mid", "MThd");
    t.Dir(L"folder");
    const NativeString link = t.Path(L"link.mid");
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode)
    ::CreateSymbolicLinkW(link.c_str(), t.Path(L"target.mid").c_str(), kUnprivileged);
    const NativeString dirLink = t.Path(L"dirlink");
    ::CreateSymbolicLinkW(dirLink.c_str(), t.Path(L"folder").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic links (Wine, or no privilege)";

    try {
        Platform::MediaFile file(link);
        ADD_FAILURE() << "opened a symbolic link";
    } catch (const SystemError& e) {
        EXPECT_EQ(std::string(e.what()), "it is a symbolic link or junction");
    }
    EXPECT_EQ(ReadAll(t.Path(L"target.mid")), "MThd");
    // Listed as nothing to play; the one to a folder can be browsed.
    EXPECT_EQ(List(t.Path()), Sorted({{L"dirlink", EntryType::Directory},
                                                   {L"folder", EntryType::Directory},
                                                   {L"link.mid", EntryType::Other},
                                                   {L"target.mid", EntryType::RegularFile}}));
    // The refused open left no handle: the link goes.
    EXPECT_TRUE(::DeleteFileW(link.c_str())) << ::GetLastError();
    ::RemoveDirectoryW(dirLink.c_str());
}

TEST(WindowsSystemFiles, DriveLettersAndTheirRoots) {
    const std::vector<Platform::LogicalDrive> drives = Platform::LogicalDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                               [](const auto& a, const auto& b) { return a.letter < b.letter; }));
    wchar_t system[MAX_PATH + 1] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH + 1), 2u);
    const wchar_t systemLetter = wchar_t(::towupper(system[0]));
    const auto it = std::find_if(drives.begin(), drives.end(), [&](const auto& d) { return d.letter == systemLetter; });
    ASSERT_NE(it, drives.end()) << "the system drive is listed";
    EXPECT_EQ(it->kind, Platform::DriveKind::Fixed);
    EXPECT_TRUE(it->networkPath.empty());
    for (const auto& d : drives) {
        EXPECT_TRUE(d.letter >= L'A' && d.letter <= L'Z');
        // A removable drive is never asked for its label (it may hold no medium).
        if (d.kind == Platform::DriveKind::Removable) {
            EXPECT_TRUE(d.label.empty());
        }
    }

    const NativeString root = NativeString(1, systemLetter) + L":\\";
    EXPECT_EQ(Platform::ResolveDirectory(root), root);
    EXPECT_EQ(Platform::ResolveDirectory(NativeString(1, systemLetter) + L":/"), root);
    EXPECT_EQ(Platform::ResolveDirectory(NativeString(1, wchar_t(::towlower(systemLetter))) + L":\\"), root);
    EXPECT_EQ(Platform::RootLength(root), 3u);
    // The drive alone is that drive's current directory.
    const NativeString saved = Platform::WorkingDirectory();
    Platform::SetWorkingDirectory(system);
    EXPECT_EQ(Platform::ResolveDirectory(NativeString(1, systemLetter) + L":"), Platform::ResolveDirectory(system));
    Platform::SetWorkingDirectory(saved);
    // The root lists, and holds the Windows folder.
    const std::vector<Listed> top = List(root);
    EXPECT_TRUE(std::any_of(top.begin(), top.end(), [](const Listed& l) {
        return ::CompareStringOrdinal(l.name.c_str(), -1, L"windows", -1, TRUE) == CSTR_EQUAL &&
               l.type == EntryType::Directory;
    }));
    // A letter that names no drive fails.
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
        if (std::any_of(drives.begin(), drives.end(), [&](const auto& d) { return d.letter == letter; })) continue;
        EXPECT_THROW(List(NativeString(1, letter) + L":\\"), SystemError);
        EXPECT_THROW(Platform::ResolveDirectory(NativeString(1, letter) + L":\\"), SystemError);
        break;
    }
}

TEST(WindowsSystemFiles, RootsOfDriveAndUncPaths) {
    const struct {
        const wchar_t* path;
        std::size_t root;
    } cases[] = {
        {L"C:\\Music\\a.mp3", 3},
        {L"c:/Music", 3},
        {L"C:\\", 3},
        {L"C:", 2},
        {L"C:relative", 2},
        {L"\\\\server\\share\\Music\\a.mp3", 14},
        {L"//server/share/Music", 14},
        {L"\\\\server\\share", 14},
        {L"\\\\server\\share\\", 14},
        {L"\\\\server", 8},
        {L"\\\\", 2},
        {L"Music\\a.mp3", 0},
        {L"\\Music", 1},
        {L"/Music/a.mp3", 1},
        {L"\\", 1},
        {L"", 0},
        {L"1:\\x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::RootLength(c.path), c.root) << Utf8(c.path);

    // A UNC path is made clean without touching the network; one that
    // names no server fails with the system's reason, at once.
    const DWORD start = ::GetTickCount();
    EXPECT_THROW(Platform::ResolveDirectory(L"\\\\no-such-server.invalid\\share\\Music"), SystemError);
    EXPECT_THROW(List(L"\\\\no-such-server.invalid\\share"), SystemError);
    EXPECT_LT(::GetTickCount() - start, 20000u);
}

TEST(WindowsSystemFiles, PathsLongerThanMaxPath) {
    TempDir t;
    NativeString relative;
    const NativeString part(40, L'\u97F3');  // 40 kana-free wide characters per level
    for (int level = 0; level < 8; ++level) {
        relative += (relative.empty() ? L"" : L"\\") + part + std::to_wstring(level);
        t.Dir(relative);
    }
    t.File(relative + L"\\deep.mid", "MThd");
    const NativeString deep = t.Path(relative);
    ASSERT_GT(deep.size(), std::size_t(MAX_PATH));
    EXPECT_EQ(Platform::ResolveDirectory(deep), deep);
    EXPECT_EQ(List(deep), (std::vector<Listed>{{L"deep.mid", EntryType::RegularFile}}));
    EXPECT_EQ(ReadAll(deep + L"\\deep.mid"), "MThd");
}

} // namespace

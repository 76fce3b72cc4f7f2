// Names on disk are bytes on Linux and UTF-16 on Windows; the controls carry
// them as QString. These check the two conversions and case folding on
// random names, where a lossy step would list a name that then cannot be
// opened. Stray bytes (not UTF-8) exist only in Linux names; the rest holds
// on both systems.
#include "FileMask.h"
#include "FileNames.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Random byte strings biased toward the interesting ranges: ASCII, UTF-8
// lead and continuation bytes, and whole valid sequences.
QByteArray RandomName(QRandomGenerator& random) {
    static const char* const pieces[] = {"a", "Z", ".", " ", "\xC3\x84", "\xE9\x9F\xB3", "\xF0\x9F\x98\x80",
                                         "\xED\xB2\x80" /* an encoded surrogate: not UTF-8 */,
                                         "\xC0\xAF" /* overlong "/" */};
    QByteArray name;
    const int length = 1 + random.bounded(8);
    for (int i = 0; i < length; ++i) {
        switch (random.bounded(3)) {
        case 0: name += char(1 + random.bounded(255)); break;  // any byte but NUL
        case 1: name += char(0x80 + random.bounded(0x80)); break;
        default: name += pieces[random.bounded(int(std::size(pieces)))]; break;
        }
    }
    return name;
}

// Random valid UTF-8 names, U+FEFF among their pieces (a UTF-8 decoder may
// take it for a byte order mark at the start and drop it).
QByteArray RandomValidName(QRandomGenerator& random) {
    static const char* const pieces[] = {"a", "Z", ".", " ", "\xC3\x84", "\xE9\x9F\xB3", "\xF0\x9F\x98\x80",
                                         "\xEF\xBB\xBF" /* U+FEFF */, "\xEF\xBF\xBD" /* U+FFFD */};
    QByteArray name;
    const int length = 1 + random.bounded(8);
    for (int i = 0; i < length; ++i) name += pieces[random.bounded(int(std::size(pieces)))];
    return name;
}

// What a library hands back (libmpv, FluidSynth, a dropped file's URL) must
// name the same file again.
TEST(FileNames, DecodeThenEncodeGivesBackEveryValidName) {
    QRandomGenerator random(76);
    for (int i = 0; i < 20000; ++i) {
        const QByteArray bytes = RandomValidName(random);
        ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << bytes.toHex().toStdString();
    }
    EXPECT_EQ(DecodeFileName("\xE9\x9F\xB3\xE6\xA5\xBD.mp3"), QString::fromUtf8("音楽.mp3"));
    EXPECT_EQ(DecodeFileName("\xEF\xBB\xBF" "a.mp3"), QChar(0xFEFF) + QStringLiteral("a.mp3"));
}

#ifndef _WIN32
// Linux names are bytes: every byte comes back, and a stray one decodes to
// the lone surrogate U+DC00 + byte, apart from every other character.
TEST(FileNames, DecodeThenEncodeGivesBackEveryByte) {
    QRandomGenerator random(77);
    for (int i = 0; i < 20000; ++i) {
        const QByteArray bytes = RandomName(random);
        ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << bytes.toHex().toStdString();
    }
}

TEST(FileNames, ValidUtf8DecodesAsUsualAndStrayBytesStayApart) {
    EXPECT_EQ(DecodeFileName("\xE9\x9F\xB3\xE6\xA5\xBD.mp3"), QString::fromUtf8("音楽.mp3"));
    EXPECT_EQ(DecodeFileName("caf\xE9"), QString("caf") + QChar(0xDCE9));
    EXPECT_NE(DecodeFileName("\xE9"), DecodeFileName("\xC9"));
    EXPECT_EQ(DecodeFileName("\xED\xB2\x80"), QString(QChar(0xDCED)) + QChar(0xDCB2) + QChar(0xDC80));
    // The other tests build stray bytes as these surrogates directly.
    for (int b = 0x80; b <= 0xFF; ++b) {
        EXPECT_EQ(DecodeFileName(QByteArray(1, char(b))), QString(QChar(char16_t(0xDC00 + b)))) << b;
        EXPECT_EQ(EncodeFileName(QString(QChar(char16_t(0xDC00 + b)))), QByteArray(1, char(b))) << b;
    }
}
#endif

TEST(FileNames, CaseFoldingKeepsLengthAndEveryStrayByte) {
    QRandomGenerator random(78);
    for (int i = 0; i < 20000; ++i) {
        const QString name = DecodeFileName(RandomName(random));
        const QString folded = FoldCase(name);
        ASSERT_EQ(folded.size(), name.size());
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t u = name[k].unicode();
            if (u >= 0xDC80 && u <= 0xDCFF && !(k > 0 && name[k - 1].isHighSurrogate())) {
                ASSERT_EQ(folded[k].unicode(), u) << k;
            }
        }
        // Folding twice changes nothing more.
        ASSERT_EQ(FoldCase(folded), folded);
    }
}

// Absolute names stay as they are, a bare name joins the current directory,
// and on Windows a root-relative name ("/Music", "\\Music") takes the current
// directory's drive: it must not be read as a name inside that directory.
TEST(FileNames, AbsoluteFileNameKeepsRootsAndCompletesTheOthers) {
    const QString current = CurrentDirectory();
    const QString inside = current.endsWith(u'/') ? current : current + u'/';
#ifdef _WIN32
    ASSERT_EQ(current.mid(1, 2), QStringLiteral(":/"));  // the tests run on a drive
    const QString drive = current.left(2);
    const struct {
        QString path, absolute;
    } cases[] = {
        {QStringLiteral("C:/Music/a.mp3"), QStringLiteral("C:/Music/a.mp3")},
        {QStringLiteral("//server/share/a.mp3"), QStringLiteral("//server/share/a.mp3")},
        {QStringLiteral("/Music/a.mp3"), drive + QStringLiteral("/Music/a.mp3")},
        {QStringLiteral("\\Music\\a.mp3"), drive + QStringLiteral("\\Music\\a.mp3")},
        {QStringLiteral("/"), drive + QStringLiteral("/")},
        {QStringLiteral("a.mp3"), inside + QStringLiteral("a.mp3")},
    };
#else
    const struct {
        QString path, absolute;
    } cases[] = {
        {QStringLiteral("/Music/a.mp3"), QStringLiteral("/Music/a.mp3")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("a.mp3"), inside + QStringLiteral("a.mp3")},
    };
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(AbsoluteFileName(c.path), c.absolute) << c.path.toStdString();
        EXPECT_TRUE(IsAbsoluteFileName(AbsoluteFileName(c.path))) << c.path.toStdString();
    }
}

#ifdef _WIN32
// Sets a variable of the process's environment for the life of the object,
// then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const std::wstring& name, const wchar_t* value) : name_(name) {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), buffer, DWORD(std::size(buffer)));
        if (length > 0 && length < std::size(buffer)) saved_ = std::wstring(buffer, length);
        ::SetEnvironmentVariableW(name_.c_str(), value);
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> saved_;
};
#endif

// A drive without a separator after its colon ("D:Music") is, on Windows,
// relative to that drive's own current directory: the process's when it is
// on that drive, else the one the environment keeps for the drive ("=D:", as
// the command prompt sets it), else the drive's root. On Linux the colon is
// part of a name.
TEST(FileNames, AbsoluteFileNameReadsADriveWithoutSeparatorAgainstThatDrive) {
    const QString current = CurrentDirectory();
    const QString inside = current.endsWith(u'/') ? current : current + u'/';
    struct Case {
        QString path, absolute;
    };
    std::vector<Case> cases;
#ifdef _WIN32
    ASSERT_EQ(current.mid(1, 2), QStringLiteral(":/"));  // the tests run on a drive
    const QString drive = current.left(2);
    // A drive other than the current one whose directory the environment
    // does not keep; it need not exist.
    const QString bare = current.startsWith(u'Q') ? QStringLiteral("R:") : QStringLiteral("Q:");
    const ScopedVariable noBare(L"=" + bare.toStdWString(), nullptr);
    cases = {
        {drive + QStringLiteral("Music/a.mp3"), inside + QStringLiteral("Music/a.mp3")},
        {drive.toLower() + QStringLiteral("Music/a.mp3"), inside + QStringLiteral("Music/a.mp3")},
        {drive + QStringLiteral("..\\a.mp3"), inside + QStringLiteral("..\\a.mp3")},
        {drive, current},
        {bare + QStringLiteral("Music/a.mp3"), bare + QStringLiteral("/Music/a.mp3")},
        {bare, bare + QStringLiteral("/")},
    };
    // A kept directory counts only where it exists: the Windows folder, when
    // it lies on another drive (under Wine it is on C:, the tests on Z:).
    wchar_t windows[MAX_PATH];
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    ASSERT_GT(length, 2u);
    const QString windowsDir = QString::fromWCharArray(windows, length).replace(u'\\', u'/');
    std::optional<ScopedVariable> kept;
    if (windowsDir.left(1).compare(drive.left(1), Qt::CaseInsensitive) != 0) {
        kept.emplace(L"=" + windowsDir.left(2).toUpper().toStdWString(), windows);
        cases.push_back(
            {windowsDir.left(2).toLower() + QStringLiteral("Music"), windowsDir + QStringLiteral("/Music")});
    }
#else
    cases = {
        {QStringLiteral("C:Music/a.mp3"), inside + QStringLiteral("C:Music/a.mp3")},
        {QStringLiteral("C:"), inside + QStringLiteral("C:")},
    };
#endif
    for (const Case& c : cases) {
        EXPECT_FALSE(IsAbsoluteFileName(c.path)) << c.path.toStdString();
        EXPECT_EQ(AbsoluteFileName(c.path), c.absolute) << c.path.toStdString();
        EXPECT_TRUE(IsAbsoluteFileName(AbsoluteFileName(c.path))) << c.path.toStdString();
    }
}

} // namespace

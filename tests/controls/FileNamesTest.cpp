// Names on disk are bytes on Linux and UTF-16 on Windows; the controls carry
// them as QString. These check the two conversions and case folding on
// random names, where a lossy step would list a name that then cannot be
// opened. Stray bytes (not UTF-8) exist only in Linux names; the rest holds
// on both systems.
#include "FileMask.h"
#include "FileNames.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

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

} // namespace

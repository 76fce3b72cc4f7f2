// The file list's rules without any widget: wildcard matching, mask
// splitting, the order ignoring case, and joining a directory and a name.
#include "FileMask.h"
#include "FileNames.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// One escaped raw byte: the lone surrogate U+DC00 + b, as DecodeFileName
// keeps a byte that is not UTF-8 on Linux (FileNamesTest checks that it
// does). Windows names are UTF-16 and may hold the same unit unpaired, so
// the rules must treat it alike there.
QString RawByte(unsigned char b) { return QString(QChar(char16_t(0xDC00 + b))); }

TEST(FileMask, MatchesNamesAgainstMaskPatterns) {
    const QString emoji = U("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    struct Case {
        QString mask;
        QString name;
        bool matches;
    } cases[] = {
        {"*.mp3", "song.mp3", true},
        {"*.mp3", "song.mp3.bak", false},
        {"*.mp3", "mp3", false},
        {"*.mp3", ".mp3", true},  // the mask alone does not hide; hidden files are left out elsewhere
        {"*.MP3", "Song.Mp3", true},
        {"*.mp3", "SONG.MP3", true},
        {"*.mpg", "clip.mpeg", false},
        {"*.mpeg", "clip.mpg", false},
        {"*.mp3;*.wav", "a.wav", true},
        {"*.mp3; *.wav ", "a.wav", true},  // blanks around a pattern ignored
        {"*.mp3;;", "a.mp3", true},
        {"", "a.mp3", false},
        {";", "a.mp3", false},
        {"*", "anything at all", true},
        {"*", "", true},
        {"?.mp3", "a.mp3", true},
        {"?.mp3", "ab.mp3", false},
        {"?.mp3", ".mp3", false},
        {"?.mp3", U("音.mp3"), true},
        {"?.mp3", emoji + ".mp3", true},   // "?" takes a whole code point
        {"??.mp3", emoji + ".mp3", false},
        {"?.mp3", RawByte(0xFF) + ".mp3", true},  // a raw byte is one character
        {"a*b*c", "aXXbYYbZc", true},
        {"a*b*c", "aXXbYYbZ", false},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"**.mp3", "x.mp3", true},
        {U("*音"), U("曲音"), true},
        {U("*音"), U("曲"), false},
        {U("*.ＭＰ３"), U("x.ｍｐ３"), true},          // full-width letters fold too
        {U("ÄRGER.*"), U("ärger.wav"), true},
        {U("σ*"), U("Σοφία.mp3"), true},
        {"[ab].mp3", "[ab].mp3", true},  // brackets are plain characters
        {"[ab].mp3", "a.mp3", false},
        {"*" + RawByte(0x80), emoji + RawByte(0x80), true},
        // An emoji whose second UTF-16 unit equals an escaped 0x80 byte
        // (U+1F480) must not match that byte.
        {"*" + RawByte(0x80), U("\xF0\x9F\x92\x80"), false},
        {RawByte(0xE9) + "*", RawByte(0xE9) + "t" + RawByte(0xE9), true},
        {RawByte(0xC9) + "*", RawByte(0xE9), false},  // raw bytes have no case
        // Folding the letters around raw bytes must keep the bytes apart.
        {"X" + RawByte(0xC9) + "*", "x" + RawByte(0xE9), false},
        {"*" + RawByte(0xE9) + ".MP3", "CAF" + RawByte(0xE9) + ".mp3", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileMask(c.mask).Matches(c.name), c.matches) << "mask \"" << c.mask.toStdString() << "\" name \""
                                                                << c.name.toStdString() << '"';
    }
}

TEST(FileMask, SplitsTrimsAndDropsEmptyOrRepeatedPatterns) {
    EXPECT_EQ(FileMask("*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat").Patterns(),
              QStringList({"*.mp3", "*.wav", "*.mid", "*.avi", "*.mpg", "*.mpeg", "*.dat"}));
    EXPECT_EQ(FileMask(" *.MP3 ;;*.mp3; ;*.Wav").Patterns(), QStringList({"*.mp3", "*.wav"}));
    EXPECT_EQ(FileMask("").Patterns(), QStringList());
    EXPECT_EQ(FileMask().Text(), "*");
    EXPECT_EQ(FileMask(" *.MP3 ").Text(), " *.MP3 ");  // kept as given
}

// Wildcard matching checked against a regular expression built from the
// same pattern, over random short patterns and names.
TEST(FileMask, AgreesWithRegularExpressionOnRandomInput) {
    const QStringList alphabet = {"a", "A", "b", ".", U("ä"), U("Ä"), U("音"), U("\xF0\x9F\x98\x80")};
    QRandomGenerator random(20240601);
    auto randomText = [&](bool wildcards) {
        QString s;
        const int length = random.bounded(7);
        for (int i = 0; i < length; ++i) {
            const int pick = random.bounded(wildcards ? alphabet.size() + 2 : alphabet.size());
            if (pick == alphabet.size()) s += '*';
            else if (pick == alphabet.size() + 1) s += '?';
            else s += alphabet[pick];
        }
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        const QString pattern = randomText(true);
        const QString name = randomText(false);
        // Surrogate pairs go in whole: "." and the case rules of the
        // expression work on code points.
        QString regex;
        for (qsizetype k = 0; k < pattern.size(); ++k) {
            if (pattern[k] == '*') regex += ".*";
            else if (pattern[k] == '?') regex += ".";
            else if (pattern[k].isHighSurrogate()) { regex += pattern.mid(k, 2); ++k; }
            else regex += QRegularExpression::escape(QString(pattern[k]));
        }
        const QRegularExpression re(QRegularExpression::anchoredPattern(regex),
                                    QRegularExpression::CaseInsensitiveOption |
                                        QRegularExpression::DotMatchesEverythingOption |
                                        QRegularExpression::UseUnicodePropertiesOption);
        ASSERT_TRUE(re.isValid()) << regex.toStdString();
        ASSERT_EQ(WildcardMatch(FoldCase(pattern), FoldCase(name)), re.match(name).hasMatch())
            << "pattern \"" << pattern.toStdString() << "\" name \"" << name.toStdString() << '"';
    }
}

TEST(FileMask, OrdersIgnoringCaseThenByExactName) {
    const QString emoji = U("\xF0\x9F\x98\x80");
    const struct Case {
        const char* what;
        QStringList input;
        QStringList sorted;
    } cases[] = {
        {"case ignored", {"b.mp3", "C.mp3", "a.mp3", "B.wav"}, {"a.mp3", "b.mp3", "B.wav", "C.mp3"}},
        {"same letters: exact name decides", {"ab", "AB", "Ab", "aB"}, {"AB", "Ab", "aB", "ab"}},
        {"underscore and digits before letters", {"b", "_a", "1", "A"}, {"1", "_a", "A", "b"}},
        {"prefix first", {"song10", "song1", "Song"}, {"Song", "song1", "song10"}},
        {"Japanese after Latin", {U("音楽"), "z", U("あ")}, {"z", U("あ"), U("音楽")}},
        // By code point: U+FF41 (full-width a) before U+1F600, although its
        // UTF-16 unit is larger than the emoji's first unit.
        {"above U+FFFF last", {emoji, U("ａ")}, {U("ａ"), emoji}},
        {"raw bytes after text", {RawByte(0xFF), "z", RawByte(0x80)}, {"z", RawByte(0x80), RawByte(0xFF)}},
    };
    for (const Case& c : cases) {
        QStringList names = c.input;
        SortIgnoringCase(names);
        EXPECT_EQ(names, c.sorted) << c.what;
        for (qsizetype i = 1; i < c.sorted.size(); ++i) {
            EXPECT_TRUE(LessIgnoringCase(c.sorted[i - 1], c.sorted[i])) << c.what;
            EXPECT_FALSE(LessIgnoringCase(c.sorted[i], c.sorted[i - 1])) << c.what;
        }
    }
}

TEST(FileMask, CaseFoldingKeepsEscapedBytes) {
    const QString name = "A" + RawByte(0xC9) + RawByte(0xE9) + "B";
    EXPECT_EQ(FoldCase(name), "a" + RawByte(0xC9) + RawByte(0xE9) + "b");
#ifndef _WIN32
    // The folded name still names the file's own bytes (Linux; Windows hands
    // libraries UTF-8, which has no unpaired surrogates).
    EXPECT_EQ(EncodeFileName(FoldCase(name)), QByteArray("a\xC9\xE9" "b"));
#endif
}

TEST(FileMask, JoinsDirectoryAndNameWithOneSeparator) {
    const struct Case {
        QString directory;
        QString name;
        QString joined;
    } cases[] = {
        {"/", "a.mp3", "/a.mp3"},
        {"/music", "a.mp3", "/music/a.mp3"},
        {"/music/", "a.mp3", "/music/a.mp3"},
        {U("/音楽"), U("曲.mp3"), U("/音楽/曲.mp3")},
        // Shift-JIS 表 (0x95 0x5C) ends in the byte of a backslash; on Linux
        // the separator is "/" and is still added.
        {DecodeFileName("/\x95\x5C"), "a.mp3", DecodeFileName("/\x95\x5C/a.mp3")},
        {DecodeFileName("/x\xE3\x81"), "a.mp3", DecodeFileName("/x\xE3\x81/a.mp3")},  // cut multi-byte sequence
        {"/with space ", " b.mp3", "/with space / b.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinFileName(c.directory, c.name), c.joined) << c.directory.toStdString();
}

TEST(FileMask, HiddenNamesStartWithADot) {
    EXPECT_TRUE(IsHiddenName(u".hidden"));
    EXPECT_TRUE(IsHiddenName(u"."));
    EXPECT_TRUE(IsHiddenName(u".."));
    EXPECT_FALSE(IsHiddenName(u"visible.mp3"));
    EXPECT_FALSE(IsHiddenName(u" .mp3"));
}

} // namespace

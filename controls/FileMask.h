#pragma once
// The file list's listing rules, kept apart from any widget so they can be
// tested and fuzzed on their own.
//
//  * A mask is a list of wildcard patterns separated by ";" ("*.mp3;*.wav").
//    Blanks around a pattern are ignored, empty patterns are dropped.
//  * "*" stands for any run of characters (also none), "?" for exactly one
//    character (one code point; an escaped raw byte counts as one). Every
//    other character stands for itself. Matching ignores case (simple
//    Unicode case folding), so "*.MP3" and "*.mp3" find the same files.
//  * A name is listed once when it matches any of the patterns.
//  * Names are ordered alphabetically ignoring case: by code point of the
//    case-folded name, ties broken by the exact name, so the order is total
//    and does not depend on the locale or on the order of the patterns.
//    Escaped raw bytes (names that are not UTF-8) sort after all text.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class FileMask {
public:
    // The mask the file list starts with: every file.
    static constexpr const char* kAllFiles = "*";

    explicit FileMask(const QString& mask = QString::fromLatin1(kAllFiles));

    const QString& Text() const { return text_; }
    // The patterns after splitting, case-folded.
    const QStringList& Patterns() const { return patterns_; }

    bool Matches(QStringView name) const;
    // Same test for a name that is already case-folded (saves folding twice
    // when the caller keeps the folded name as its sort key).
    bool MatchesFolded(QStringView foldedName) const;

private:
    QString text_;
    QStringList patterns_;
};

// Wildcard match of one pattern against one name, both already case-folded.
bool WildcardMatch(QStringView pattern, QStringView name);

// The case-folded form that matching and ordering use.
QString FoldCase(QStringView text);

// Order of two strings by code point (UTF-16 code-unit order differs for
// characters above U+FFFF); returns <0, 0 or >0.
int CompareCodePoints(QStringView a, QStringView b);

// True when `a` goes before `b` in the lists' alphabetical order.
bool LessIgnoringCase(const QString& a, const QString& b);

// A name with its sort key (FoldCase of the name).
struct SortEntry {
    QString key;
    QString name;
};

// Sorts entries into the lists' alphabetical order and returns the names.
QStringList SortedNames(std::vector<SortEntry> entries);

// Sorts names into the lists' alphabetical order.
void SortIgnoringCase(QStringList& names);

// A file's full path: the directory, "/" and the name, with no separator
// added when the directory already ends in one (the root).
QString JoinFileName(const QString& directory, const QString& name);

// Hidden entries are left out of both lists; on Linux a name starting with
// a dot is hidden (this also covers "." and "..").
bool IsHiddenName(QStringView name);

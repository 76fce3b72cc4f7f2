#include "FileMask.h"

#include <algorithm>

namespace {

// UTF-16 units taken by the code point at name[i]: 2 for a surrogate pair,
// 1 otherwise (a lone surrogate, such as an escaped raw byte, is one).
qsizetype CodePointLength(QStringView s, qsizetype i) {
    if (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate()) return 2;
    return 1;
}

} // namespace

FileMask::FileMask(const QString& mask) : text_(mask) {
    for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = FoldCase(part.trimmed());
        if (!pattern.isEmpty() && !patterns_.contains(pattern)) patterns_ << pattern;
    }
}

bool FileMask::Matches(QStringView name) const { return MatchesFolded(FoldCase(name)); }

bool FileMask::MatchesFolded(QStringView foldedName) const {
    return std::any_of(patterns_.cbegin(), patterns_.cend(),
                       [&](const QString& pattern) { return WildcardMatch(pattern, foldedName); });
}

// The usual linear wildcard walk: on a mismatch after a "*", let that star
// swallow one more character of the name and try again from there. Only the
// last star ever needs revisiting, so this never backtracks exponentially.
bool WildcardMatch(QStringView pattern, QStringView name) {
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype starP = -1;  // position after the last "*" seen
    qsizetype starN = 0;   // name position that star is matched up to
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += CodePointLength(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // Whole code points only, so a literal can never start in the
            // middle of a surrogate pair.
            starN += CodePointLength(name, starN);
            n = starN;
            p = starP;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// QString::toCaseFolded turns lone surrogates into U+FFFD, which would make
// every escaped raw byte alike; this keeps them and folds the rest code point
// by code point (simple folding keeps each code point's UTF-16 length).
QString FoldCase(QStringView text) {
    const qsizetype n = text.size();
    QString out(n, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            d[i] = (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            d[i] = QChar::highSurrogate(folded);
            d[i + 1] = QChar::lowSurrogate(folded);
            ++i;
        } else if (QChar::isSurrogate(u)) {
            d[i] = u;
        } else {
            d[i] = char16_t(QChar::toCaseFolded(char32_t(u)));
        }
    }
    return out;
}

int CompareCodePoints(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y) continue;
        // Surrogates (D800..DFFF) stand for code points above FFFF, so move
        // them above E000..FFFF before comparing.
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return int(x) - int(y);
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// Rewrites a folded key so that plain UTF-16 comparison, which Qt does with
// vector instructions, gives code point order: the fix-up CompareCodePoints
// applies at the first difference, applied to every unit at or above D800.
// Most names have no such unit and are left untouched.
void MakeOrderKey(QString& key) {
    const char16_t* begin = reinterpret_cast<const char16_t*>(key.constData());
    const char16_t* end = begin + key.size();
    if (std::none_of(begin, end, [](char16_t u) { return u >= 0xD800; })) return;
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        if (u >= 0xD800) c = QChar(u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000));
    }
}

bool OrderKeyLess(const SortEntry& a, const SortEntry& b) {
    const int byKey = QStringView(a.key).compare(QStringView(b.key), Qt::CaseSensitive);
    if (byKey != 0) return byKey < 0;
    return CompareCodePoints(a.name, b.name) < 0;
}

} // namespace

bool LessIgnoringCase(const QString& a, const QString& b) {
    const int byKey = CompareCodePoints(FoldCase(a), FoldCase(b));
    if (byKey != 0) return byKey < 0;
    return CompareCodePoints(a, b) < 0;
}

QStringList SortedNames(std::vector<SortEntry> entries) {
    for (SortEntry& e : entries) MakeOrderKey(e.key);
    std::sort(entries.begin(), entries.end(), OrderKeyLess);
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (SortEntry& e : entries) names.append(std::move(e.name));
    return names;
}

void SortIgnoringCase(QStringList& names) {
    std::vector<SortEntry> entries;
    entries.reserve(size_t(names.size()));
    for (const QString& name : names) entries.push_back({FoldCase(name), name});
    names = SortedNames(std::move(entries));
}

QString JoinFileName(const QString& directory, const QString& name) {
    if (directory.isEmpty() || directory.endsWith(QLatin1Char('/'))) return directory + name;
    return directory + QLatin1Char('/') + name;
}

bool IsHiddenName(QStringView name) { return name.startsWith(u'.'); }

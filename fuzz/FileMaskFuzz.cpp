// The file list's mask and ordering rules on arbitrary masks and names.
//
// Input: the first line is the mask, every further line a file name as read
// from disk (bytes, decoded losslessly). Checked against plain reference
// versions written for clarity, not speed:
//  * the mask's patterns: non-empty, folded, free of ";" and of blanks at
//    either end, each listed once;
//  * a name matches when one of the patterns matches its folded form by a
//    textbook wildcard matcher over code points ("*" any run, "?" one code
//    point), and Matches agrees with MatchesFolded;
//  * folding keeps the length, keeps every escaped raw byte, and is
//    idempotent;
//  * the sorted list is a permutation of the names, ordered by the folded
//    name's code points (escaped raw bytes after all text), ties broken by
//    the name's code points; LessIgnoringCase and CompareCodePoints agree
//    with the same order.

#include "FileMask.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <map>

namespace {

using fuzz::CodePoints;
using fuzz::Show;

// Code points with each lone surrogate (an escaped raw byte) moved above all
// of Unicode, the order the lists promise.
std::u32string OrderKey(const QString& s) {
    std::u32string cps = CodePoints(s);
    for (char32_t& c : cps)
        if (c >= 0xD800 && c <= 0xDFFF) c += 0x110000;
    return cps;
}

int ReferenceCompare(const QString& a, const QString& b) {
    const std::u32string ka = OrderKey(FoldCase(a)), kb = OrderKey(FoldCase(b));
    if (ka != kb) return ka < kb ? -1 : 1;
    const std::u32string na = OrderKey(a), nb = OrderKey(b);
    if (na != nb) return na < nb ? -1 : 1;
    return 0;
}

// Textbook wildcard matching by dynamic programming over code points.
bool ReferenceMatch(const QString& pattern, const QString& name) {
    const std::u32string p = CodePoints(pattern), n = CodePoints(name);
    std::vector<char> row(n.size() + 1, 0), next(n.size() + 1, 0);
    row[0] = 1;  // empty pattern matches the empty prefix
    for (char32_t pc : p) {
        std::fill(next.begin(), next.end(), 0);
        if (pc == U'*') {
            char reach = 0;
            for (std::size_t j = 0; j <= n.size(); ++j) {
                reach = char(reach | row[j]);
                next[j] = reach;
            }
        } else {
            for (std::size_t j = 1; j <= n.size(); ++j)
                next[j] = char(row[j - 1] && (pc == U'?' || pc == n[j - 1]));
        }
        row.swap(next);
    }
    return row[n.size()];
}

bool IsBlank(QChar c) { return c.isSpace(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<QByteArray> lines = fuzz::Lines(fuzz::Bytes(data, size));
    const QString maskText = DecodeFileName(lines[0]);
    const FileMask mask(maskText);

    // The patterns.
    QStringList seen;
    for (const QString& p : mask.Patterns()) {
        FUZZ_CHECK(!p.isEmpty(), Show(maskText));
        FUZZ_CHECK(!p.contains(QLatin1Char(';')), Show(p));
        FUZZ_CHECK(!IsBlank(p.front()) && !IsBlank(p.back()), Show(p));
        FUZZ_CHECK(FoldCase(p) == p, Show(p));
        FUZZ_CHECK(!seen.contains(p), Show(p));
        seen << p;
    }
    // Every non-blank piece of the mask is one of the patterns.
    for (const QString& piece : maskText.split(QLatin1Char(';'))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) FUZZ_CHECK(mask.Patterns().contains(FoldCase(t)), Show(piece));
    }

    std::vector<SortEntry> entries;
    QStringList names;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const QString name = fuzz::NameFrom(lines[i]);
        const QString folded = FoldCase(name);

        // Folding.
        FUZZ_CHECK(folded.size() == name.size(), Show(name));
        FUZZ_CHECK(FoldCase(folded) == folded, Show(name));
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t u = name[k].unicode();
            const bool escaped = u >= 0xDC80 && u <= 0xDCFF && !(k > 0 && name[k - 1].isHighSurrogate());
            if (escaped) FUZZ_CHECK(folded[k].unicode() == u, Show(name));
        }

        // Matching, when the reference can afford it.
        const bool matches = mask.Matches(name);
        FUZZ_CHECK(matches == mask.MatchesFolded(folded), Show(name));
        qsizetype cost = 0;
        for (const QString& p : mask.Patterns()) cost += p.size() * (name.size() + 1);
        if (cost < 2'000'000) {
            bool expected = false;
            for (const QString& p : mask.Patterns()) expected = expected || ReferenceMatch(p, folded);
            FUZZ_CHECK(matches == expected, Show(maskText) + " vs " + Show(name));
        }
        entries.push_back({folded, name});
        names << name;
    }

    // Ordering.
    const QStringList sorted = SortedNames(entries);
    FUZZ_CHECK(sorted.size() == names.size(), "");
    {
        std::map<QString, int> count;
        for (const QString& n : names) ++count[n];
        for (const QString& n : sorted) FUZZ_CHECK(--count[n] >= 0, Show(n));
    }
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        FUZZ_CHECK(ReferenceCompare(sorted[i - 1], sorted[i]) <= 0, Show(sorted[i - 1]) + " before " + Show(sorted[i]));
    }
    QStringList again = names;
    SortIgnoringCase(again);
    FUZZ_CHECK(again == sorted, "");
    for (qsizetype i = 0; i + 1 < names.size() && i < 64; ++i) {
        const QString& a = names[i];
        const QString& b = names[i + 1];
        const int ref = ReferenceCompare(a, b);
        FUZZ_CHECK(LessIgnoringCase(a, b) == (ref < 0), Show(a) + " / " + Show(b));
        FUZZ_CHECK(LessIgnoringCase(b, a) == (ref > 0), Show(a) + " / " + Show(b));
        const int byCodePoint = CompareCodePoints(a, b);
        const std::u32string ka = OrderKey(a), kb = OrderKey(b);
        FUZZ_CHECK((byCodePoint < 0) == (ka < kb) && (byCodePoint == 0) == (ka == kb), Show(a) + " / " + Show(b));
    }
    return 0;
}

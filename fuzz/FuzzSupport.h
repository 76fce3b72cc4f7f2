#pragma once
// Small helpers the fuzz targets share: splitting an input into lines and
// turning bytes into the strings the program carries.

#include "FileNames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input cut at every '\n' (the separator itself is dropped).
inline std::vector<QByteArray> Lines(const QByteArray& input) {
    std::vector<QByteArray> lines;
    for (const QByteArray& line : input.split('\n')) lines.push_back(line);
    return lines;
}

// A file name as the controls read it from disk: no '/', no NUL, decoded
// losslessly.
inline QString NameFrom(QByteArray bytes) {
    bytes.replace('/', '_');
    bytes.replace('\0', '_');
    return DecodeFileName(bytes);
}

// UTF-16 text as it is, lone surrogates included.
inline std::u32string CodePoints(const QString& s) {
    std::u32string out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += QChar::surrogateToUcs4(u, s[i + 1].unicode());
            ++i;
        } else {
            out += char32_t(u);
        }
    }
    return out;
}

inline std::string Show(const QString& s) {
    std::string out;
    for (QChar c : s) {
        char buf[16];
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            out += char(c.unicode());
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", c.unicode());
            out += buf;
        }
    }
    return out;
}

// Reports a broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond, detail)                  \
    do {                                          \
        if (!(cond)) ::fuzz::Fail(#cond, detail); \
    } while (0)

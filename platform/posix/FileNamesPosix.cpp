// File names on Linux and other POSIX systems: bytes, decoded losslessly.
#include "FileNames.h"

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid;
// `cp` receives its code point.
int ValidSequenceLength(const unsigned char* s, qsizetype i, qsizetype n, char32_t& cp) {
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    int len = 0;
    char32_t min = 0;
    cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = c & 0x07; }
    else return 0;
    if (i + len > n) return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

QString DecodeFileName(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // Fast path for the common, plain ASCII stretch.
        qsizetype j = i;
        while (j < n && s[j] < 0x80) ++j;
        if (j > i) {
            out += QLatin1String(bytes.constData() + i, j - i);
            i = j;
            continue;
        }
        char32_t cp = 0;
        const int len = ValidSequenceLength(s, i, n, cp);
        if (len == 0) {
            out += QChar(char16_t(0xDC00 + s[i]));
            ++i;
        } else {
            // Appended from the code point itself: QString::fromUtf8 would
            // drop a U+FEFF (it takes one at the start of its input for a
            // byte order mark), and the name would no longer encode back.
            if (QChar::requiresSurrogates(cp)) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(char16_t(cp));
            }
            i += len;
        }
    }
    return out;
}

QByteArray EncodeFileName(const QString& name) {
    QByteArray out;
    out.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = name.at(i).unicode();
        if (u < 0x80) {
            out += char(u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            out += QStringView(name).mid(i, 2).toUtf8();
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += char(u - 0xDC00);  // an escaped raw byte
        } else {
            out += QStringView(name).mid(i, 1).toUtf8();
        }
    }
    return out;
}

Platform::NativeString ToNativeFileName(const QString& name) {
    const QByteArray bytes = EncodeFileName(name);
    return Platform::NativeString(bytes.constData(), std::size_t(bytes.size()));
}

QString FromNativeFileName(Platform::NativeView name) {
    return DecodeFileName(QByteArray::fromRawData(name.data(), qsizetype(name.size())));
}

qsizetype RootLength(QStringView path) { return path.startsWith(u'/') ? 1 : 0; }

bool IsAbsoluteFileName(QStringView path) { return RootLength(path) > 0; }

// Lossless file names on arbitrary bytes.
//
//  * Encode(Decode(b)) == b for every byte string b: a name read from disk
//    always opens the same file again. (The other direction only holds for
//    strings Decode can produce: a string of escapes that happen to spell
//    valid UTF-8 encodes to that UTF-8, which decodes as text. So it is
//    checked on Decode's own output: Decode(Encode(Decode(b))) == Decode(b).)
//  * Decode's output is well-formed: every high surrogate is followed by a
//    low one, and a lone low surrogate is an escaped byte (U+DC80..U+DCFF)
//    of a byte that is not ASCII.
//  * Valid UTF-8 decodes exactly as Qt's UTF-8 decoder does when told to
//    keep a leading U+FEFF (a name has no byte order mark: EF BB BF at its
//    start is part of the name).
//  * A path joined from decoded names encodes to the names' bytes joined.

#include "FileMask.h"
#include "FuzzSupport.h"

#include <QStringDecoder>
#include <QUtf8StringView>

using fuzz::Show;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString name = DecodeFileName(bytes);
    const QByteArray back = EncodeFileName(name);
    FUZZ_CHECK(back == bytes, bytes.toHex().toStdString() + " -> " + back.toHex().toStdString());
    FUZZ_CHECK(DecodeFileName(back) == name, Show(name));

    int escapes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            FUZZ_CHECK(i + 1 < name.size() && name[i + 1].isLowSurrogate(), Show(name));
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            FUZZ_CHECK(u >= 0xDC80 && u <= 0xDCFF, Show(name));
            ++escapes;
        }
    }
    FUZZ_CHECK(name.size() <= bytes.size(), Show(name));
    if (QUtf8StringView(bytes.constData(), bytes.size()).isValidUtf8()) {
        FUZZ_CHECK(escapes == 0, Show(name));
        // Every U+FEFF kept: a name is not a text stream with a byte order mark.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString expected = utf8.decode(bytes);
        FUZZ_CHECK(name == expected, Show(name) + " vs " + Show(expected));
    } else {
        FUZZ_CHECK(escapes > 0, Show(name));
    }

    // Joining: split the input at its first NUL into a directory and a name.
    const qsizetype cut = bytes.indexOf('\0');
    if (cut >= 0) {
        const QByteArray dir = "/" + bytes.left(cut);
        QByteArray file = bytes.mid(cut + 1);
        file.replace('/', '_');
        const QString joined = JoinFileName(DecodeFileName(dir), DecodeFileName(file));
        const QByteArray expected = dir.endsWith('/') ? dir + file : dir + "/" + file;
        FUZZ_CHECK(EncodeFileName(joined) == expected, Show(joined));
    }
    return 0;
}

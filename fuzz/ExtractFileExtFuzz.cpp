// The extension the video test looks at, on arbitrary paths.
//
//  * The result is empty or a suffix of the path starting with its only
//    ".", with no "/", "\" or ":" in it; empty exactly when the path's last
//    part (after its last "/", "\" or ":") has no ".".
//  * For a name the file list would show (it matches the player's mask),
//    the extension is one of the mask's seven in some case, and it agrees
//    with the suffix the media component picks its device by, so the window
//    shown and the device chosen always go together.

#include "FileMask.h"
#include "FuzzSupport.h"
#include "Unit1.h"

#include <QFileInfo>

using fuzz::Show;

namespace {

const FileMask& PlayerMask() {
    static const FileMask mask(QStringLiteral("*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat"));
    return mask;
}

bool IsDelimiter(QChar c) { return c == u'/' || c == u'\\' || c == u':'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = DecodeFileName(fuzz::Bytes(data, size));
    const QString ext = ExtractFileExt(path);

    qsizetype lastPartStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i)
        if (IsDelimiter(path[i])) lastPartStart = i + 1;
    const QString lastPart = path.mid(lastPartStart);

    if (ext.isEmpty()) {
        FUZZ_CHECK(!lastPart.contains(u'.'), Show(path));
    } else {
        FUZZ_CHECK(path.endsWith(ext), Show(path) + " -> " + Show(ext));
        FUZZ_CHECK(ext.front() == u'.' && ext.count(u'.') == 1, Show(ext));
        for (QChar c : ext) FUZZ_CHECK(!IsDelimiter(c), Show(ext));
        FUZZ_CHECK(lastPart.endsWith(ext), Show(path));
    }

    // A listed name: the bare name of a file (no '/').
    QByteArray raw = fuzz::Bytes(data, size);
    const QString name = fuzz::NameFrom(raw);
    if (!IsHiddenName(name) && PlayerMask().Matches(name)) {
        const QString lower = ExtractFileExt(name).toLower();
        static const QStringList known{".mp3", ".wav", ".mid", ".avi", ".mpg", ".mpeg", ".dat"};
        FUZZ_CHECK(known.contains(lower), Show(name) + " -> " + Show(lower));
        const QString device = QLatin1Char('.') + QFileInfo(name).suffix().toLower();
        FUZZ_CHECK(device == lower, Show(name) + ": " + Show(lower) + " vs " + Show(device));
    }
    return 0;
}

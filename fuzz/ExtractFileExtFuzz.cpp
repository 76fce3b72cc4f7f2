// The extension the video test looks at, on arbitrary paths.
//
//  * The result is empty or a suffix of the path starting with its only
//    ".", with no "/", "\" or ":" in it; empty exactly when the path's last
//    part (after its last "/", "\" or ":") has no ".".
//  * For a name the file list would show (it matches the player's mask),
//    the media kinds know its extension: the video test and the device
//    table are about one of their own rows.

#include "FileMask.h"
#include "FuzzSupport.h"
#include "MediaKinds.h"

using fuzz::Show;

namespace {

const FileMask& PlayerMask() {
    static const FileMask mask(QString::fromLatin1(MediaKinds::kMask));
    return mask;
}

bool IsDelimiter(QChar c) { return c == u'/' || c == u'\\' || c == u':'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = DecodeFileName(fuzz::Bytes(data, size));
    const QString ext = MediaKinds::ExtractFileExt(path);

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
        FUZZ_CHECK(MediaKinds::IsKnownExtension(MediaKinds::ExtractFileExt(name)), Show(name));
    }
    return 0;
}

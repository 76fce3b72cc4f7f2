/*
 * Looks an extension up in one small table, ignoring case, and answers from the row found.
 * ExtractFileExt cuts a path's extension with its dot, the form the table's rows have.
 */
#include "MediaKinds.h"

namespace MediaKinds {

namespace {

struct Kind {
    const char* extension;
    Device device;
    bool video;
};

// One row per pattern of kMask (MediaKindsTest checks that they agree).
constexpr Kind kKinds[] = {
    {".mp3", Device::Sampled, false},
    {".wav", Device::Sampled, false},
    {".mid", Device::Midi, false},
    {".avi", Device::Sampled, true},
    {".mpg", Device::Sampled, true},
    {".mpeg", Device::Sampled, true},
    {".dat", Device::Sampled, true},  // Video-CD MPEG-1 program stream
};

const Kind* Find(QStringView extension) {
    for (const Kind& kind : kKinds)
        if (extension.compare(QLatin1String(kind.extension), Qt::CaseInsensitive) == 0) return &kind;
    return nullptr;
}

} // namespace

QString ExtractFileExt(QStringView path) {
    // Scanning from the end makes the last dot win: "a.b.mp3" gives ".mp3", while "dir.x/song"
    // stops at the slash and gives an empty string.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('.')) return path.mid(i).toString();
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) break;
    }
    return QString();
}

bool IsKnownExtension(QStringView extension) { return Find(extension) != nullptr; }

bool IsVideoExtension(QStringView extension) {
    const Kind* kind = Find(extension);
    return kind && kind->video;
}

Device DeviceFor(QStringView extension) {
    const Kind* kind = Find(extension);
    // An extension without a row, the empty one included, goes to Sampled here, though
    // IsVideoExtension answers false for it.
    return kind ? kind->device : Device::Sampled;
}

} // namespace MediaKinds

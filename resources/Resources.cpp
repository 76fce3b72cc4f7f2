#include "Resources.h"

#include <QBitmap>
#include <QImageReader>

// Q_INIT_RESOURCE declares the registration function in the scope it is used
// in, so it has to run outside the namespace.
static void RegisterCompiledResources() { Q_INIT_RESOURCE(resources); }

namespace Resources {

void InitResources() {
    static const bool registered = (RegisterCompiledResources(), true);
    (void)registered;
}

QPixmap LoadGlyph(const QString& path) {
    InitResources();
    // The glyphs are BMPs, which Qt reads itself. Named and with detection
    // off, the reader does not load every image plugin to ask each whether
    // it reads BMP (three plugins and libjpeg, while the window is built).
    QImageReader reader(path, QByteArrayLiteral("bmp"));
    reader.setAutoDetectImageFormat(false);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull()) pixmap.setMask(pixmap.createMaskFromColor(kGlyphBackground));
    return pixmap;
}

QString AtTwoX(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype end = dot > slash ? dot : path.size();
    return path.left(end) + QStringLiteral("@2x") + path.mid(end);
}

QIcon GlyphIcon(const QString& path) {
    QIcon icon;
    const QPixmap normal = LoadGlyph(path);
    if (normal.isNull()) return icon;
    icon.addPixmap(normal);
    QPixmap doubled = LoadGlyph(AtTwoX(path));
    if (!doubled.isNull()) {
        // Same size in device-independent pixels, twice the pixels.
        doubled.setDevicePixelRatio(2.0);
        icon.addPixmap(doubled);
    }
    return icon;
}

QIcon NextGlyph() { return GlyphIcon(QStringLiteral(":/glyphs/next.bmp")); }

QIcon PreviousGlyph() { return GlyphIcon(QStringLiteral(":/glyphs/previous.bmp")); }

const QIcon& DriveGlyph() {
    static const QIcon icon = GlyphIcon(QStringLiteral(":/glyphs/drive.bmp"));
    return icon;
}

const QIcon& FolderGlyph() {
    static const QIcon icon = GlyphIcon(QStringLiteral(":/glyphs/folder.bmp"));
    return icon;
}

const QIcon& OpenFolderGlyph() {
    static const QIcon icon = GlyphIcon(QStringLiteral(":/glyphs/folder-open.bmp"));
    return icon;
}

QIcon AppIcon() {
    InitResources();
    QIcon icon(QStringLiteral(":/icon/sorvanta.ico"));
    icon.addFile(QStringLiteral(":/icon/sorvanta-256.png"));
    return icon;
}

} // namespace Resources

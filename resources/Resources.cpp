#include "Resources.h"

#include <QBitmap>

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
    QPixmap pixmap(path);
    if (!pixmap.isNull()) pixmap.setMask(pixmap.createMaskFromColor(kGlyphBackground));
    return pixmap;
}

QIcon NextGlyph() { return QIcon(LoadGlyph(QStringLiteral(":/glyphs/next.bmp"))); }

QIcon PreviousGlyph() { return QIcon(LoadGlyph(QStringLiteral(":/glyphs/previous.bmp"))); }

QIcon AppIcon() {
    InitResources();
    return QIcon(QStringLiteral(":/icon/sorvanta.ico"));
}

} // namespace Resources

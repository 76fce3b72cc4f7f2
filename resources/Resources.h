#pragma once
// The images the windows use, compiled into the program from resources.qrc:
//   :/glyphs/next.bmp, :/glyphs/previous.bmp  25 x 25, 16 colours, silver background
//   :/icon/sorvanta.ico                       32 x 32, 16 colours, opaque
//   :/icon/sorvanta-256.png                   a large greyscale rendering of the icon
// Every function here registers the resources first, so no set-up call is
// needed before using them; code that opens the ":/" paths itself calls
// InitResources() once beforehand.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Resources {

// The glyphs' background colour, which the buttons show as transparent.
inline const QColor kGlyphBackground{0xC0, 0xC0, 0xC0};

// Registers the compiled-in resources; cheap and safe to call again.
void InitResources();

// A glyph bitmap with its silver background made transparent (exactly the
// pixels of that colour); a null pixmap when the path cannot be read.
QPixmap LoadGlyph(const QString& path);

QIcon NextGlyph();
QIcon PreviousGlyph();
QIcon AppIcon();

} // namespace Resources

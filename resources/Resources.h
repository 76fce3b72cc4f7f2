#pragma once
// The images the windows use, compiled into the program from resources.qrc:
//   :/glyphs/next.bmp, :/glyphs/previous.bmp  25 x 25, 16 colours, silver background
//   :/glyphs/next@2x.bmp, :/glyphs/previous@2x.bmp
//                                             the same pixels doubled (50 x 50), for
//                                             screens at twice the density
//   :/glyphs/drive.bmp, :/glyphs/folder.bmp, :/glyphs/folder-open.bmp
//                                             16 x 16, 16 colours, silver background, for
//                                             the rows of the drive and directory lists
//                                             (each with its "@2x" double)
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

// The "@2x" companion of an image path: ":/glyphs/next.bmp" gives
// ":/glyphs/next@2x.bmp" (Qt's naming for a picture at twice the density).
QString AtTwoX(const QString& path);

// A glyph as an icon: the 25 x 25 bitmap, plus its doubled version with a
// device pixel ratio of 2, so that a button on a scaled screen draws the
// same pixel design sharply instead of stretching the small one. Both are
// masked like LoadGlyph.
QIcon GlyphIcon(const QString& path);

QIcon NextGlyph();
QIcon PreviousGlyph();

// The list rows' pictures: a drive, a closed folder (a directory below the
// current one) and an open one (the current directory and those above it).
// Drawn by the program rather than taken from the desktop's icon theme,
// whose first lookup took some 20 ms of the start-up.
const QIcon& DriveGlyph();
const QIcon& FolderGlyph();
const QIcon& OpenFolderGlyph();

// The 32 x 32 icon, with the large rendering for window managers and
// screens that want a bigger one.
QIcon AppIcon();

} // namespace Resources

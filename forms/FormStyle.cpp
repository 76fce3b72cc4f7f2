#include "FormStyle.h"

#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#if defined(SORVANTA_FONTCONFIG)
#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>
#endif

namespace FormStyle {

namespace {
#if defined(SORVANTA_FONTCONFIG)
// Joined by the first SetFace, or at exit if no window was ever styled.
struct FontReader : std::thread {
    ~FontReader() {
        if (joinable()) join();
    }
} fontReader;
#endif

void AwaitFonts() {
#if defined(SORVANTA_FONTCONFIG)
    if (fontReader.joinable()) fontReader.join();
#endif
}

// The family the windows ask for: where fontconfig serves the fonts (and
// the Windows face is missing), the first Japanese substitute installed.
QString FaceFamily() {
    const QString asked = QString::fromUtf16(kFontFamily);
    const QStringList substitutes = {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                                     QStringLiteral("IPAGothic")};
    QFont::insertSubstitutions(asked, substitutes);
#if defined(SORVANTA_FONTCONFIG)
    // Where fontconfig lacks the family asked for, Qt has it sort every
    // installed face against that name, and against the name of the face
    // it then settles on again: a sixth of the instructions the window
    // thread runs before the first paint, about 1 ms. The first substitute
    // installed is asked for by its own name instead (the same face).
    for (const QString& family : substitutes)
        if (QFontDatabase::hasFamily(family)) return family;
#endif
    return asked;
}
} // namespace

void PrepareFonts() {
#if defined(SORVANTA_FONTCONFIG)
    if (fontReader.joinable()) return;
    try {
        // fontconfig keeps what it read for the whole process; Qt finds it
        // ready when it builds its font database for the first text.
        static_cast<std::thread&>(fontReader) = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt reads the configuration itself when it needs it.
    }
#endif
}

void SetFace(QWidget* form) {
    AwaitFonts();
    static const QString family = FaceFamily();
    // uic only carries point sizes; the windows are laid out for 12 pixels.
    QFont font(family);
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    form->setFont(font);

    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    form->setPalette(palette);
    form->setAutoFillBackground(true);
}

void FixClientSize(QWidget* form) { form->setFixedSize(form->size()); }

} // namespace FormStyle

#include "FormStyle.h"

#include <QFont>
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
// Joined by the first Apply, or at exit if no window was ever styled.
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
    static const bool substituted = [] {
        QFont::insertSubstitutions(QString::fromUtf16(kFontFamily),
                                   {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                                    QStringLiteral("IPAGothic")});
        return true;
    }();
    (void)substituted;

    // uic only carries point sizes; the windows are laid out for 12 pixels.
    QFont font(QString::fromUtf16(kFontFamily));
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

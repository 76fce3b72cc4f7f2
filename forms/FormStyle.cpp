#include "FormStyle.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace FormStyle {

void Apply(QWidget* form) {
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

    form->setFixedSize(form->size());
}

} // namespace FormStyle

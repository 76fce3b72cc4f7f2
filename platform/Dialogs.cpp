/*
 * Shows messages and errors in a modal box, or hands them to an installed notifier. ShowMessage
 * and ShowError test the shared g_notifier first and otherwise block in ShowBox. Error text is
 * formatted before that choice, so a notifier receives what the box would show.
 */
#include "Dialogs.h"

#include "Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

Notifier* g_notifier = nullptr;

void ShowBox(const QString& text, QMessageBox::Icon icon) {
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(Application::Title());
    box.setText(text);
    // Keeps Qt from reading "<" or "&" in a file name as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Wrap at half the screen width, as a message box of this kind does.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setWordWrap(true);
            label->setMaximumWidth(screen->availableGeometry().width() / 2);
        }
        box.adjustSize();
        // Needs the size adjustSize has just set, since the centre is worked out from it.
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}

} // namespace

namespace Dialogs {

void ShowMessage(const QString& text) {
    if (g_notifier) {
        g_notifier->Message(text);
        return;
    }
    ShowBox(text, QMessageBox::NoIcon);
}

void ShowError(const QString& text) {
    const QString shown = FormatErrorText(text);
    if (g_notifier) {
        g_notifier->Error(shown);
        return;
    }
    ShowBox(shown, QMessageBox::Critical);
}

QString FormatErrorText(const QString& message) {
    if (message.isEmpty()) return message;
    const QChar last = message.back();
    // Compares code units: "!" (U+0021) sorts below "." (U+002E) and stays bare, while "?"
    // (U+003F) gets a period.
    if (last.unicode() <= u'.') return message;
    return message + QLatin1Char('.');
}

void SetNotifier(Notifier* notifier) { g_notifier = notifier; }

} // namespace Dialogs

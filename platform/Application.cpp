#include "Application.h"

#include "Dialogs.h"
#include "Exception.h"

#include <QGuiApplication>

namespace {
QString g_title;
QString g_helpFile;
}

namespace Application {

// Kept in our own variable rather than as Qt's applicationDisplayName: the
// xcb platform appends the display name to every window title, which would
// change the video window's "-name-" caption.
void SetTitle(const QString& title) {
    g_title = title;
    QGuiApplication::setApplicationName(title);
}

QString Title() { return g_title; }

void SetHelpFile(const QString& helpFile) { g_helpFile = helpFile; }
QString HelpFile() { return g_helpFile; }

void ShowException(const std::exception& error) {
    if (auto* own = dynamic_cast<const Exception*>(&error)) {
        Dialogs::ShowError(own->Message());
    } else {
        Dialogs::ShowError(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace Application

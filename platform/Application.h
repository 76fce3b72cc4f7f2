#pragma once
// The application object's settings that the windows and dialogs share:
// the title (task bar and every message box) and the help-file setting,
// plus the default error display every handler reports through.

#include "Exception.h"
#include "Texts.h"

#include <QString>
#include <exception>

namespace Application {

void SetTitle(const QString& title);
QString Title();

// Kept as a setting; no command of the program opens it.
void SetHelpFile(const QString& helpFile);
QString HelpFile();

// The default error display: shows the exception's message in an error box.
void ShowException(const std::exception& error);

// Runs a handler body and routes anything it throws to ShowException, so no
// exception ever crosses Qt's signal delivery.
template <typename F>
void Guard(F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception(Texts::UnknownError()));
    }
}

} // namespace Application

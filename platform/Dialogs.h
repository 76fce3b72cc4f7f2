#pragma once
// The two kinds of modal box the player shows, behind one seam.
//
//  * ShowMessage: the program's own messages. Text, no icon, one "OK" button
//    that is both default and cancel (Enter and Esc close it), captioned with
//    the application title, centred on the screen, wrapping at half the
//    screen width.
//  * ShowError: the default error display. Same box with the error icon and
//    the exception text, "." appended by FormatErrorText's rule.
//
// Tests install a Notifier that records what would be shown instead of
// opening a modal dialog that would block them.

#include <QString>

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void Message(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
};

namespace Dialogs {

// Shows a message and waits for OK (nested event loop while it is up).
void ShowMessage(const QString& text);

// Shows an error text with the error icon and waits for OK.
void ShowError(const QString& text);

// The exception text as the error display shows it: a "." is appended unless
// the text is empty or its last character is "." or sorts below it.
QString FormatErrorText(const QString& message);

// Replaces the real dialogs; nullptr restores them. Not owned.
void SetNotifier(Notifier* notifier);

} // namespace Dialogs

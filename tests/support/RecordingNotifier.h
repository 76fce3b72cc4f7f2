#pragma once
// Records what the message box and the error display would show, installed
// for the lifetime of the object.

#include "Dialogs.h"

#include <QString>
#include <QStringList>
#include <functional>

class RecordingNotifier : public Notifier {
public:
    RecordingNotifier() { Dialogs::SetNotifier(this); }
    ~RecordingNotifier() override { Dialogs::SetNotifier(nullptr); }

    void Message(const QString& text) override {
        messages << text;
        if (onMessage) onMessage(text);
    }
    void Error(const QString& text) override { errors << text; }

    QStringList messages;
    QStringList errors;
    // Runs while the "box" is up, as a modal box's own event loop would.
    std::function<void(const QString&)> onMessage;
};

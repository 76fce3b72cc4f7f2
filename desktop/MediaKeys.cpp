/*
 * Builds one shortcut per row of a table that pairs each key with a RemoteControl method, so a
 * further key needs only a further row.
 */
#include "MediaKeys.h"

#include "RemoteControl.h"

#include <QShortcut>
#include <QWidget>
#include <utility>

MediaKeys::MediaKeys(QWidget* window, RemoteControl* remote) : QObject(window) {
    const std::pair<Qt::Key, void (RemoteControl::*)()> keys[] = {
        {Qt::Key_MediaNext, &RemoteControl::Next},
        {Qt::Key_MediaPrevious, &RemoteControl::Previous},
        {Qt::Key_MediaStop, &RemoteControl::Stop},
        {Qt::Key_MediaPlay, &RemoteControl::PlayPause},
        {Qt::Key_MediaTogglePlayPause, &RemoteControl::PlayPause},
        {Qt::Key_MediaPause, &RemoteControl::Pause},
    };
    for (const auto& [key, action] : keys) {
        // Application-wide: the video window counts as much as the main one.
        auto* shortcut = new QShortcut(QKeySequence(key), window, nullptr, nullptr, Qt::ApplicationShortcut);
        // With remote as the receiver, Qt drops the connection when it is destroyed, and a later
        // key press calls nothing.
        connect(shortcut, &QShortcut::activated, remote, action);
    }
}

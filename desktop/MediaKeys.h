#pragma once
// The keyboard's multimedia keys, while a window of the player has the
// focus: next, previous and stop act as the MPRIS calls of those names; the
// play key (play/pause on most keyboards) and play/pause act as PlayPause,
// the pause key as Pause. A desktop that takes the keys for itself reaches
// the player over MPRIS instead.

#include <QObject>

class QWidget;
class RemoteControl;

class MediaKeys : public QObject {
    Q_OBJECT
public:
    // Shortcuts of the whole application, owned by `window`.
    MediaKeys(QWidget* window, RemoteControl* remote);
};

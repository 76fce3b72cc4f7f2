#pragma once
// The player as a remote control sees it: the state after each change of a
// run, and the calls of a media remote (MPRIS, the multimedia keys).
//
// Every call acts exactly as the main window's button for it: Next, Previous
// and Stop press the active run's ▶▶, ◀◀ and "再生停止"; a call whose button
// is disabled (or that has no button in the present state) changes nothing.
// Play while idle starts the playlist run when the playlist has entries,
// else the folder run; during a run it has nothing to do. There is no pause:
// Pause and PlayPause during a run stop it.

#include "PlayerState.h"

#include <QObject>
#include <QPointer>

class QPushButton;
class TForm1;

class RemoteControl : public QObject {
    Q_OBJECT
public:
    explicit RemoteControl(TForm1* form, QObject* parent = nullptr);

    // As of the last change the main window reported.
    const PlayerState& State() const { return state_; }

    void Next();
    void Previous();
    void Stop();
    void Play();
    void Pause();
    void PlayPause();
    // Brings the main window to the front.
    void Raise();
    // Closes the main window as its close box does.
    void Quit();

signals:
    void StateChanged();

private:
    void Update();
    void Press(QPushButton* button);

    QPointer<TForm1> form_;
    PlayerState state_;
    quint64 plays_ = 0;
};

#pragma once
// The player as a remote control sees it: the state after each change of a
// run, and the calls of a media remote (MPRIS, the multimedia keys).
//
// Every call acts exactly as the main window's button for it: Next, Previous
// and Stop press the active run's ▶▶, ◀◀ and "再生停止"; a call whose button
// is disabled (or that has no button in the present state) changes nothing.
// Play while idle starts the playlist run when the playlist has entries,
// else the folder run.
//
// Pause has no button: it holds the entry a run is playing where it is,
// and Play (or PlayPause again) goes on from there. The window shows
// nothing of it; the run stays active and next, previous, stop and a click
// on the picture act as during play, the entry they lead to playing. With
// nothing playing (idle, halted, under "終了") Pause does nothing, and
// PlayPause while idle starts a run as Play does.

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
    // Of the entry playing, in microseconds; 0 when none plays.
    qint64 Position() const;
    // Linear in amplitude; clamped to 0..1, NaN ignored.
    void SetVolume(double volume);
    // Brings the main window to the front.
    void Raise();
    // Closes the main window as its close box does.
    void Quit();

signals:
    void StateChanged();

private:
    // Reads the main window's state; `newPlay` when the main window reported
    // a change of its run (every entry it then plays is a new play).
    void Update(bool newPlay);
    void Press(QPushButton* button);

    QPointer<TForm1> form_;
    PlayerState state_;
    quint64 plays_ = 0;
};

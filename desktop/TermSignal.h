#pragma once
// SIGTERM (a session that ends, `kill`, a service manager) ends the program
// as closing its main window does: the event loop returns and everything is
// torn down in order, so what the player holds of the desktop (the screen
// kept on, its bus name) is given back. Without this the signal would end
// the process on the spot.
//
// The handler only writes a byte to a socket; the event loop reads it.
// One instance at a time; the destructor restores the default action.

#include <QObject>

class QSocketNotifier;

class TermSignal : public QObject {
    Q_OBJECT
public:
    explicit TermSignal(QObject* parent = nullptr);
    ~TermSignal() override;

private:
    static void OnSignal(int);

    QSocketNotifier* notifier_ = nullptr;
};

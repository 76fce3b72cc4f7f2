#pragma once
// SIGTERM (a session that ends, `kill`, a service manager) is turned into
// Received on the event loop, for the owner to end the program as closing
// its main window does: everything is then torn down in order, so what the
// player holds of the desktop (the screen kept on, its bus name) is given
// back. Without this the signal would end the process on the spot.
//
// On POSIX systems the handler only writes a byte to a socket and the
// event loop reads it (posix/TermSignalPosix.cpp). One instance at a time;
// the destructor restores the default action. Windows has no SIGTERM for a
// window program (it is asked to close through its windows), so there the
// object never signals (windows/TermSignalWindows.cpp).

#include <QObject>

class QSocketNotifier;

class TermSignal : public QObject {
    Q_OBJECT
public:
    explicit TermSignal(QObject* parent = nullptr);
    ~TermSignal() override;

signals:
    void Received();

private:
    static void OnSignal(int);

    QSocketNotifier* notifier_ = nullptr;
};

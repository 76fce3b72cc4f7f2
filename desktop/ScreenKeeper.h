#pragma once
// Keeps the screen on while held: the video picture is drawn by the player
// itself (libmpv's render API), so nothing else tells the desktop that a
// video is playing.
//
// On Linux two ways are used, whichever the session offers
// (ScreenKeeper.cpp):
//  * on X11, the X screen saver is suspended (XScreenSaverSuspend) and a
//    saver already on is switched off;
//  * on the session bus, org.freedesktop.ScreenSaver is asked to inhibit
//    idleness (Inhibit) and released with the cookie it gave (UnInhibit).
// Calls on the bus are asynchronous: a hold released before the reply came
// is released as soon as the cookie arrives. The destructor releases both.
//
// On Windows the window thread asks for the display with
// SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED) and gives it
// back with ES_CONTINUOUS alone (ScreenKeeperWindows.cpp); the system drops
// the request by itself if the thread ends.

#include <QObject>
#include <QtGlobal>
#ifndef Q_OS_WIN
#include <QDBusPendingCall>
#include <optional>
#endif

class ScreenKeeper : public QObject {
    Q_OBJECT
public:
    explicit ScreenKeeper(QObject* parent = nullptr);
    ~ScreenKeeper() override;

    void SetHeld(bool held);
    bool Held() const { return held_; }

private:
#ifndef Q_OS_WIN
    void SuspendX11Saver(bool suspend);
    void Inhibit();
    void Release();
    void OnInhibitReply(quint32 cookie);
#endif

    bool held_ = false;
#ifndef Q_OS_WIN
    bool x11Suspended_ = false;
    std::optional<QDBusPendingCall> inhibit_;  // an Inhibit call awaiting its reply
    bool haveCookie_ = false;
    quint32 cookie_ = 0;
#endif
};

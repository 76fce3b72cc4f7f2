#pragma once
// Keeps the screen on while held: the video picture is drawn by the player
// itself (libmpv's render API), so nothing else tells the desktop that a
// video is playing.
//
// On Linux every way the session offers is used at once (ScreenKeeper.cpp):
//  * on X11, the X screen saver is suspended (XScreenSaverSuspend) and a
//    saver already on is switched off;
//  * on the session bus, org.freedesktop.ScreenSaver is asked to inhibit
//    idleness (Inhibit, released with UnInhibit and its cookie);
//  * on the session bus, the desktop portal's org.freedesktop.portal.Inhibit
//    is asked to inhibit idleness (flag 8), released by closing the request
//    handle it returns. This is the way on Wayland desktops (GNOME, KDE) and
//    in sandboxes.
// A service that is missing or answers with an error is simply not used.
//
// On Windows the window thread asks for the display with
// SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED) and gives it
// back with ES_CONTINUOUS alone (ScreenKeeperWindows.cpp); the system drops
// the request by itself if the thread ends.
//
// The destructor releases everything.

#include <QObject>
#include <QtGlobal>

class BusHold;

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
#endif

    bool held_ = false;
#ifndef Q_OS_WIN
    bool x11Suspended_ = false;
    BusHold* saver_ = nullptr;
    BusHold* portal_ = nullptr;
#endif
};

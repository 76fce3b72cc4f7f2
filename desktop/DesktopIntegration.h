#pragma once
// Everything that makes the player part of a Linux desktop, attached to the
// main window: MPRIS 2 on the session bus, the multimedia keys, the screen
// kept on while a video entry plays, the desktop entry's name as the
// windows' application id, and SIGTERM ending the program in order. Create
// it before any window is shown. Without a session bus, or with the MPRIS
// name taken, only the bus parts are missing, silently.

#include <QObject>

class MprisService;
class RemoteControl;
class ScreenKeeper;
class TForm1;

class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    explicit DesktopIntegration(TForm1* form1);
    // Releases the screen; destroy before the main window.
    ~DesktopIntegration() override;

    RemoteControl* Remote() const { return remote_; }

private:
    RemoteControl* remote_;
    ScreenKeeper* keeper_;
    MprisService* mpris_;
};

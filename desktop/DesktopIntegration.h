#pragma once
// Everything that makes the player part of the desktop, attached to the
// main window: the multimedia keys (Qt key events; on Windows Qt turns
// WM_APPCOMMAND into the same keys), the screen kept on while a video entry
// plays, and on Linux MPRIS 2 on the session bus. Without a session bus, or
// with the MPRIS name taken, only the bus parts are missing, silently.

#include <QObject>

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
};

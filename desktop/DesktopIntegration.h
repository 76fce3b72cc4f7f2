#pragma once
// Everything that makes the player part of the desktop, attached to the
// main window: the multimedia keys (Qt key events; on Windows Qt turns
// WM_APPCOMMAND into the same keys, and during a run WindowsShell takes them
// as hot keys), the screen kept on while a video entry plays, the desktop
// entry's name as the windows' application id, SIGTERM ending the program in
// order, on Linux MPRIS 2 on the session bus, and on Windows the taskbar's
// thumbnail buttons (WindowsShell).
// Create it before any window is shown. Without a session bus, or with the
// MPRIS name taken, only the bus parts are missing, silently.

#include <QObject>

class RemoteControl;
class ScreenKeeper;
class TForm1;

class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    // Where a session bus is known (its address in the environment, or the
    // per-user socket), starts connecting to it on a thread of its own. Qt
    // makes that connection once per process, and otherwise the first
    // widget that reports to the screen reader's bridge would make it on
    // the main thread while the main window is being built. Where none is
    // known and no launcher is installed to start one, tells libdbus so, so
    // that it does not fork to try. Call it first in main, on the main
    // thread, before any other thread starts.
    static void PrepareSessionBus();

    explicit DesktopIntegration(TForm1* form1);
    // Releases the screen; destroy before the main window.
    ~DesktopIntegration() override;

    RemoteControl* Remote() const { return remote_; }

private:
    RemoteControl* remote_;
    ScreenKeeper* keeper_;
};

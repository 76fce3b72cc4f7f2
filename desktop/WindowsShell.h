#pragma once
// What Windows users expect of a player beyond its windows (Windows only):
//
//  * The media keys from anywhere while a run is active: play/pause, next,
//    previous and stop are taken as system-wide hot keys (RegisterHotKey)
//    when a run starts and given back when it ends, so another player gets
//    them while this one is idle. A key another program holds already stays
//    with it; while a window of the player has the focus, that key still
//    reaches the player as WM_APPCOMMAND, which Qt turns into the key events
//    MediaKeys listens to.
//  * Previous, pause/resume and next under the taskbar's preview of the main
//    window (ITaskbarList3 thumbnail buttons), added when the taskbar
//    announces the window's button (TaskbarButtonCreated), enabled and
//    disabled with the main window's own run buttons.
//
// Both act through RemoteControl, as MPRIS does on Linux. With the logging
// category "sorvanta.windows" at info level, the process's ANSI code page and
// Windows version (as the manifest makes them), every hot key taken or left,
// and the thumbnail buttons' state each time it is set are logged.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <memory>

class RemoteControl;
class TForm1;

class WindowsShell : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    WindowsShell(TForm1* form, RemoteControl* remote, QObject* parent = nullptr);
    // Gives back the hot keys and removes the filter.
    ~WindowsShell() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Taskbar;

    // Takes the hot keys while a run is active, gives them back otherwise.
    void HoldKeys(bool hold);
    void UpdateButtons();

    TForm1* form_;
    RemoteControl* remote_;
    void* window_ = nullptr;  // the main window's HWND
    unsigned int taskbarCreated_ = 0;
    // One bit per hot key held.
    unsigned int held_ = 0;
    std::unique_ptr<Taskbar> taskbar_;
};

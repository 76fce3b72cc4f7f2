#include "DesktopIntegration.h"

#include "MediaKeys.h"
#ifdef SORVANTA_DESKTOP_BUS
#include "MprisService.h"
#endif
#include "RemoteControl.h"
#include "ScreenKeeper.h"
#include "TermSignal.h"
#include "Unit1.h"
#ifdef SORVANTA_WINDOWS_SHELL
#include "WindowsShell.h"
#endif

#include <QGuiApplication>
#ifdef SORVANTA_DESKTOP_BUS
#include <QDBusConnection>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <system_error>
#include <thread>

namespace {
// The thread that connects to the session bus; joined before the
// integration uses the bus, and at the latest when the process ends.
struct BusConnector : std::thread {
    ~BusConnector() {
        if (joinable()) join();
    }
} busConnector;

// Whether libdbus would find a session bus without starting a launcher.
bool SessionBusKnown() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return !address.startsWith("autolaunch:") && !address.startsWith("disabled:");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Whether libdbus's last resort, dbus-launch, is there to start a bus.
bool LauncherInstalled() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/dbus-launch")) ||
           !QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty();
}
} // namespace
#endif

void DesktopIntegration::PrepareSessionBus() {
#ifdef SORVANTA_DESKTOP_BUS
    if (busConnector.joinable()) return;
    if (!SessionBusKnown()) {
        // With no address, no socket and no launcher, no bus can be found:
        // saying so spares the fork and the failed starts of a launcher
        // that libdbus would otherwise try, in the middle of building the
        // main window. Set before any thread runs; children inherit it, and
        // they could not have found a bus either.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !LauncherInstalled())
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        return;
    }
    // Qt takes the first thread that asks for its thread data as the main
    // thread: that must be this one, not the connecting one.
    (void)QThread::currentThread();
    try {
        // Whoever asks for the session bus next gets this connection, or
        // waits for it to be made.
        static_cast<std::thread&>(busConnector) = std::thread([] { (void)QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
        // No thread: the bus is connected where it is first needed.
    }
#endif
}

DesktopIntegration::DesktopIntegration(TForm1* form1)
    : remote_(new RemoteControl(form1, this)), keeper_(new ScreenKeeper(this)) {
#ifdef SORVANTA_DESKTOP_BUS
    if (busConnector.joinable()) busConnector.join();
#endif
    // The desktop entry's name: Wayland's app_id of every window (the
    // panel's icon and grouping), set before any window is shown.
    QGuiApplication::setDesktopFileName(QStringLiteral("sorvanta"));
    // SIGTERM closes the main window, as MPRIS's Quit does.
    connect(new TermSignal(this), &TermSignal::Received, remote_, &RemoteControl::Quit);
    new MediaKeys(form1, remote_);
    // Audio entries and a paused video leave the screen to the desktop's
    // idle rules. Connected before MPRIS: the screen is taken before the new
    // entry is announced.
    connect(remote_, &RemoteControl::StateChanged, keeper_,
            [this] {
                const PlayerState& s = remote_->State();
                keeper_->SetHeld(s.playing && !s.paused && s.video);
            });
#ifdef SORVANTA_WINDOWS_SHELL
    // On Windows the media keys from anywhere during a run, and the taskbar's
    // buttons. Connected after the screen keeper, as MPRIS is.
    new WindowsShell(form1, remote_, this);
#endif
#ifdef SORVANTA_DESKTOP_BUS
    // MPRIS 2 where there is a session bus to offer it on.
    auto* mpris = new MprisService(remote_, this);
    mpris->Register();
#endif
}

DesktopIntegration::~DesktopIntegration() = default;

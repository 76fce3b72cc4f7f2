#include "DesktopIntegration.h"

#include "MediaKeys.h"
#ifdef SORVANTA_DESKTOP_BUS
#include "MprisService.h"
#endif
#include "RemoteControl.h"
#include "ScreenKeeper.h"
#include "TermSignal.h"
#include "Unit1.h"

#include <QGuiApplication>

DesktopIntegration::DesktopIntegration(TForm1* form1)
    : remote_(new RemoteControl(form1, this)), keeper_(new ScreenKeeper(this)) {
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
#ifdef SORVANTA_DESKTOP_BUS
    // MPRIS 2 where there is a session bus to offer it on.
    auto* mpris = new MprisService(remote_, this);
    mpris->Register();
#endif
}

DesktopIntegration::~DesktopIntegration() = default;

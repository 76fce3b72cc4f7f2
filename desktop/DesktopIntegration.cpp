#include "DesktopIntegration.h"

#include "MediaKeys.h"
#ifdef SORVANTA_DESKTOP_BUS
#include "MprisService.h"
#endif
#include "RemoteControl.h"
#include "ScreenKeeper.h"
#include "Unit1.h"

DesktopIntegration::DesktopIntegration(TForm1* form1)
    : remote_(new RemoteControl(form1, this)), keeper_(new ScreenKeeper(this)) {
    new MediaKeys(form1, remote_);
    // Audio entries leave the screen to the desktop's idle rules. Connected
    // before MPRIS: the screen is taken before the new entry is announced.
    connect(remote_, &RemoteControl::StateChanged, keeper_,
            [this] { keeper_->SetHeld(remote_->State().playing && remote_->State().video); });
#ifdef SORVANTA_DESKTOP_BUS
    // MPRIS 2 where there is a session bus to offer it on.
    auto* mpris = new MprisService(remote_, this);
    mpris->Register();
#endif
}

DesktopIntegration::~DesktopIntegration() = default;

#include "DesktopIntegration.h"

#include "MediaKeys.h"
#include "MprisService.h"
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
    mpris_ = new MprisService(remote_, this);
    mpris_->Register();
}

DesktopIntegration::~DesktopIntegration() = default;

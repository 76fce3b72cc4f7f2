#include "RemoteControl.h"

#include "Unit1.h"

RemoteControl::RemoteControl(TForm1* form, QObject* parent) : QObject(parent), form_(form) {
    connect(form, &TForm1::RunStateChanged, this, &RemoteControl::Update);
    state_ = ReadPlayerState(*form);
}

void RemoteControl::Update() {
    if (!form_) return;
    PlayerState next = ReadPlayerState(*form_);
    // The main window reports a playing entry only when a play has started.
    if (next.playing) ++plays_;
    next.play = next.playing ? plays_ : 0;
    if (next == state_) return;
    state_ = next;
    emit StateChanged();
}

bool RemoteControl::Running() const { return form_ && (form_->FolderRunning || form_->PlaylistRunning); }

void RemoteControl::Press(QPushButton* button) {
    if (button && button->isEnabled()) button->click();
}

void RemoteControl::Next() {
    if (!Running()) return;
    Press(form_->FolderRunning ? form_->BitBtn3 : form_->BitBtn1);
}

void RemoteControl::Previous() {
    if (!Running()) return;
    Press(form_->FolderRunning ? form_->BitBtn4 : form_->BitBtn2);
}

void RemoteControl::Stop() {
    if (!Running()) return;
    Press(form_->FolderRunning ? form_->Button4 : form_->Button3);
}

void RemoteControl::Play() {
    if (!form_ || Running()) return;
    Press(form_->ListBox1->count() > 0 ? form_->Button3 : form_->Button4);
}

void RemoteControl::Pause() { Stop(); }

void RemoteControl::PlayPause() {
    if (Running())
        Stop();
    else
        Play();
}

void RemoteControl::Raise() {
    if (!form_) return;
    form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
    form_->show();
    form_->raise();
    form_->activateWindow();
}

void RemoteControl::Quit() {
    if (form_) form_->close();
}

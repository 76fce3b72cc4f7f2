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

void RemoteControl::Press(QPushButton* button) {
    if (button && button->isEnabled()) button->click();
}

void RemoteControl::Next() {
    if (form_) Press(form_->ActiveNextButton());
}

void RemoteControl::Previous() {
    if (form_) Press(form_->ActivePreviousButton());
}

void RemoteControl::Stop() {
    if (form_) Press(form_->ActiveOwnButton());
}

void RemoteControl::Play() {
    TForm1* f = form_;
    if (!f || f->ActiveOwnButton()) return;
    Press(f->ListBox1->count() > 0 ? f->Button3 : f->Button4);
}

void RemoteControl::Pause() { Stop(); }

void RemoteControl::PlayPause() {
    if (form_ && form_->ActiveOwnButton())
        Stop();
    else
        Play();
}

void RemoteControl::Raise() {
    TForm1* f = form_;
    if (!f) return;
    f->setWindowState(f->windowState() & ~Qt::WindowMinimized);
    f->show();
    f->raise();
    f->activateWindow();
}

void RemoteControl::Quit() {
    if (TForm1* f = form_) f->close();
}

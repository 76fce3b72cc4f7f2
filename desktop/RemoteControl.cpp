/*
 * Turns remote calls into button clicks or media player calls on the main window, and keeps a
 * snapshot of its state for readers. Update rereads the window after a reported run change or a
 * pause, resume or volume call made here, and emits StateChanged only if the snapshot differs.
 */
#include "RemoteControl.h"

#include "Unit1.h"

#include <algorithm>
#include <cmath>

RemoteControl::RemoteControl(TForm1* form, QObject* parent) : QObject(parent), form_(form) {
    connect(form, &TForm1::RunStateChanged, this, [this] { Update(true); });
    state_ = ReadPlayerState(*form);
}

void RemoteControl::Update(bool newPlay) {
    if (!form_) return;
    PlayerState next = ReadPlayerState(*form_);
    // The main window reports a playing entry only when a play has started.
    if (next.playing && newPlay) ++plays_;
    // With plays_ at 4, a newly reported entry gets 5; pausing it passes false and keeps 5. The
    // number takes part in the comparison below, so replaying the same file still counts as a
    // change.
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
    if (!f) return;
    // Pressing an active run's own button would stop it, so here Play only lifts a pause.
    if (f->ActiveOwnButton()) {
        if (state_.paused) f->MediaPlayer1->Resume();
        Update(false);
        return;
    }
    Press(f->ListBox1->count() > 0 ? f->Button3 : f->Button4);
}

void RemoteControl::Pause() {
    if (!form_ || !state_.playing || state_.paused) return;
    form_->MediaPlayer1->Pause();
    Update(false);
}

void RemoteControl::PlayPause() {
    if (form_ && form_->ActiveOwnButton() && state_.playing && !state_.paused)
        Pause();
    else
        Play();
}

qint64 RemoteControl::Position() const {
    if (!form_ || !state_.playing) return 0;
    const std::optional<double> seconds = form_->MediaPlayer1->Position();
    return seconds ? qint64(*seconds * 1e6 + 0.5) : 0;
}

void RemoteControl::SetVolume(double volume) {
    // NaN must be caught first: std::clamp would pass it through, as its comparisons are all
    // false.
    if (!form_ || std::isnan(volume)) return;
    form_->MediaPlayer1->SetVolume(std::clamp(volume, 0.0, 1.0));
    Update(false);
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

#include "TMediaPlayer.h"

#include "Exception.h"
#include "Texts.h"
#include "FileNames.h"
#include "MediaKinds.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent) {}

TMediaPlayer::~TMediaPlayer() {
    // Closing the device ends any playback before the devices go.
    if (device_) {
        try {
            device_->Close();
        } catch (...) {
        }
    }
    device_ = nullptr;
}

void TMediaPlayer::SetDisplay(QWidget* panel) { display_ = panel; }

void TMediaPlayer::SetDeviceProvider(std::unique_ptr<DeviceProvider> provider) {
    Close();
    provider_ = std::move(provider);
}

void TMediaPlayer::Warm() {
    try {
        if (!provider_) provider_ = CreateDefaultDeviceProvider();
        provider_->Warm();
    } catch (const std::exception&) {
        // The first Open meets the same error and reports it.
    }
}

void TMediaPlayer::RunStarts(bool midi) {
    try {
        if (!provider_) provider_ = CreateDefaultDeviceProvider();
        provider_->RunStarts(midi);
    } catch (const std::exception&) {
        // Reported by the Open that follows.
    }
}

void TMediaPlayer::RunEnded() {
    if (provider_) provider_->RunEnded();
}

void TMediaPlayer::Open() {
    if (!provider_) provider_ = CreateDefaultDeviceProvider();

    // The extension decides the device, as the path was given; the device
    // always receives an absolute path (a bare "-" would otherwise mean
    // standard input to a media library).
    MediaDevice* device = provider_->DeviceFor(MediaKinds::DeviceForPath(fileName_));
    const QString absolute = fileName_.isEmpty() ? QString() : AbsoluteFileName(fileName_);
    const bool next = !prepared_.empty() && prepared_.front().absolute == absolute;
    // The prepared file leaves the list before the device takes it over:
    // while it does, the device may ask whether the files behind it still
    // follow, and their places are counted from the file now opened. (When
    // it is not taken over, the Close below drops the whole list anyway.)
    if (next) prepared_.pop_front();
    if (device && !absolute.isEmpty() && next && !playing_ && device->TakeOver(absolute)) {
        // The prepared file has been playing since the previous one ended;
        // the files prepared after it stay.
        if (device_ && device_ != device) {
            device_->Finished = nullptr;
            device_->NearEnd = nullptr;
        }
        device_ = device;
        TakeDisplayRect();
        return;
    }
    Close();
    if (!device) throw Exception(QStringLiteral("No device for \"%1\"").arg(fileName_));
    if (fileName_.isEmpty()) throw Exception(QStringLiteral("No file name"));

    device->SetDisplay(display_);
    device->SetVolume(volume_);
    device->Open(absolute);  // throws; nothing is open then

    device_ = device;
    TakeDisplayRect();
}

// After an open, the display rectangle is the open file's natural picture
// size at the origin (none without video).
void TMediaPlayer::TakeDisplayRect() {
    const QSize natural = device_->HasVideo() ? device_->NaturalSize() : QSize();
    displayRect_ = natural.isEmpty() ? QRect() : QRect(QPoint(0, 0), natural);
    if (!displayRect_.isEmpty()) device_->SetDisplayRect(displayRect_);
}

void TMediaPlayer::Play() {
    // An old play's notification is always handled before a new play starts.
    DeliverPending();
    if (!device_) {
        error_ = Texts::MediaNotOpen();
        return;
    }
    if (playing_) {
        device_->Stop();
        EndPlay(NotifyReason::Superseded);
    }
    device_->Finished = [this](NotifyReason reason) { EndPlay(reason); };
    // Queued: a run marks itself running only after Play returns, and a
    // short file is near its end at once.
    device_->NearEnd = [this] { QMetaObject::invokeMethod(this, [this] { PrepareFollowing(); }, Qt::QueuedConnection); };
    try {
        device_->Play();
        error_.clear();
        playing_ = true;
    } catch (const std::exception& e) {
        // Refused at once: the error is stored, and the play still ends in a
        // notification so a run moves past the entry instead of stalling.
        error_ = QString::fromLocal8Bit(e.what());
        Post(NotifyReason::Failure);
    }
}

void TMediaPlayer::Stop() {
    if (!device_) throw EMediaNotOpen(Texts::MediaNotOpen());
    prepared_.clear();
    device_->Stop();
    EndPlay(NotifyReason::Aborted);
}

void TMediaPlayer::Close() {
    prepared_.clear();
    if (!device_) return;
    MediaDevice* device = device_;
    device_ = nullptr;
    displayRect_ = QRect();
    device->Close();
    device->Finished = nullptr;
    device->NearEnd = nullptr;
    EndPlay(NotifyReason::Aborted);
}

void TMediaPlayer::Pause() {
    if (playing_ && device_) device_->SetPaused(true);
}

void TMediaPlayer::Resume() {
    if (playing_ && device_) device_->SetPaused(false);
}

bool TMediaPlayer::Paused() const { return playing_ && device_ && device_->Paused(); }

std::optional<double> TMediaPlayer::Position() const {
    return playing_ && device_ ? device_->Position() : std::nullopt;
}

std::optional<double> TMediaPlayer::Duration() const { return device_ ? device_->Duration() : std::nullopt; }

void TMediaPlayer::SetVolume(double gain) {
    if (std::isnan(gain)) return;
    volume_ = std::clamp(gain, 0.0, 1.0);
    if (device_) device_->SetVolume(volume_);
}

TRect TMediaPlayer::DisplayRect() const {
    if (!device_ || displayRect_.isEmpty()) return TRect{};
    return TRect{displayRect_.left(), displayRect_.top(), displayRect_.left() + displayRect_.width(),
                 displayRect_.top() + displayRect_.height()};
}

void TMediaPlayer::SetDisplayRect(const TRect& area) {
    if (!device_ || displayRect_.isEmpty()) return;
    displayRect_ = QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top);
    device_->SetDisplayRect(displayRect_);
}

void TMediaPlayer::EndPlay(NotifyReason reason) {
    if (!playing_) return;
    playing_ = false;
    Post(reason);
}

void TMediaPlayer::PrepareFollowing() {
    // Between a play's end and the next Open the files prepared still play on.
    if (!device_ || (!playing_ && prepared_.empty())) return;
    // Files the device dropped (no longer wanted) are no longer counted.
    prepared_.resize(std::min(prepared_.size(), std::size_t(std::max(device_->PreparedCount(), 0))));
    const int ahead = int(prepared_.size()) + 1;
    const QString next = following_ ? following_(ahead) : QString();
    // Video entries are prepared like any other: taken over at the join,
    // the file gives its picture's size, and the window is shown and sized
    // then, as it is after an open.
    MediaDevice* device = next.isEmpty() ? nullptr : provider_->DeviceFor(MediaKinds::DeviceForPath(next));
    if (device) {
        const QString absolute = AbsoluteFileName(next);
        const quint64 serial = ++preparedSerial_;
        try {
            if (device->PrepareNext(absolute, [this, serial] { return StillFollows(serial); })) {
                prepared_.push_back(Prepared{absolute, serial});
                return;
            }
        } catch (const std::exception&) {
            // A file that cannot be played fails at its own open, after the
            // running one has ended, with the message as ever.
        }
    }
    device_->PrepareEnd();
}

bool TMediaPlayer::StillFollows(quint64 serial) const {
    const auto found = std::find_if(prepared_.begin(), prepared_.end(),
                                    [serial](const Prepared& p) { return p.serial == serial; });
    if (!following_ || found == prepared_.end()) return false;
    const QString next = following_(int(found - prepared_.begin()) + 1);
    return !next.isEmpty() && AbsoluteFileName(next) == found->absolute;
}

void TMediaPlayer::Post(NotifyReason reason) {
    pending_.push_back(reason);
    if (drainQueued_) return;
    drainQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { DeliverPending(); }, Qt::QueuedConnection);
}

void TMediaPlayer::DeliverPending() {
    drainQueued_ = false;
    while (!pending_.empty()) {
        const NotifyReason reason = pending_.front();
        pending_.pop_front();
        emit Notify(reason);
    }
}

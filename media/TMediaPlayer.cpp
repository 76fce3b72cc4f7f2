#include "TMediaPlayer.h"

#include "Exception.h"
#include "Texts.h"
#include "FileNames.h"

#include <QFileInfo>
#include <QMetaObject>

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

void TMediaPlayer::Open() {
    Close();
    if (!provider_) provider_ = CreateDefaultDeviceProvider();

    // The extension decides the device, as the path was given; the device
    // always receives an absolute path (a bare "-" would otherwise mean
    // standard input to a media library).
    const QString suffix = QFileInfo(fileName_).suffix().toLower();
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    MediaDevice* device = provider_->DeviceFor(extension);
    if (!device) throw Exception(QStringLiteral("No device for \"%1\"").arg(fileName_));
    if (fileName_.isEmpty()) throw Exception(QStringLiteral("No file name"));

    device->SetDisplay(display_);
    const QString absolute = AbsoluteFileName(fileName_);
    device->Open(absolute);  // throws; nothing is open then

    device_ = device;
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
    ++play_;
    device_->Finished = [this, play = play_](NotifyReason reason) { OnDeviceFinished(play, reason); };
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
    device_->Stop();
    EndPlay(NotifyReason::Aborted);
}

void TMediaPlayer::Close() {
    if (!device_) return;
    MediaDevice* device = device_;
    device_ = nullptr;
    displayRect_ = QRect();
    device->Close();
    device->Finished = nullptr;
    EndPlay(NotifyReason::Aborted);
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

void TMediaPlayer::OnDeviceFinished(quint64 play, NotifyReason reason) {
    // A device may report a play that was already ended by Stop/Close/Open.
    if (play != play_ || !playing_) return;
    playing_ = false;
    Post(reason);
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

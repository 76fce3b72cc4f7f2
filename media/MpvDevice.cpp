#include "MpvDevice.h"

#include "Exception.h"
#include "LocalFile.h"
#include "MpvPlayer.h"

MpvDevice::~MpvDevice() { Close(); }

void MpvDevice::Open(const QString& absolutePath) {
    // A FIFO, device or directory fails here at once; what remains is a
    // regular file, which libmpv opens with the bounded wait.
    const QByteArray path = CheckLocalFile(absolutePath);
    player_->Open(path, this);
    player_->ended = [this](NotifyReason reason) {
        if (Finished) Finished(reason);
    };
}

void MpvDevice::Play() {
    if (!player_->IsOpenBy(this)) throw EMediaNotOpen(QStringLiteral("The media player is not open"));
    player_->Play();
}

void MpvDevice::Stop() {
    if (player_->IsOpenBy(this)) player_->Stop();
}

void MpvDevice::Close() {
    if (player_->IsOpenBy(this)) player_->Close();
}

bool MpvDevice::HasVideo() const { return player_->IsOpenBy(this) && player_->HasVideo(); }

QSize MpvDevice::NaturalSize() const { return player_->IsOpenBy(this) ? player_->NaturalSize() : QSize(); }

void MpvDevice::SetDisplay(QWidget* panel) { player_->SetDisplay(panel); }

void MpvDevice::SetDisplayRect(const QRect& area) {
    if (player_->IsOpenBy(this)) player_->SetDisplayRect(area);
}

#include "MpvDevice.h"

#include "Exception.h"
#include "Texts.h"
#include "LocalFile.h"
#include "MpvPlayer.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// True when the file starts as a RIFF WAVE file does.
bool IsWave(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char head[12] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

} // namespace

MpvDevice::~MpvDevice() { MpvDevice::Close(); }

void MpvDevice::Open(const QString& absolutePath) {
    // A FIFO, device or directory fails here at once; what remains is a
    // regular file, which libmpv opens with the bounded wait.
    const QByteArray path = CheckLocalFile(absolutePath);
    // A WAV header describes its one stream completely, so FFmpeg's stream
    // analysis (which reads up to 5 s of samples: most of a WAV open's time)
    // is skipped for it. Other formats keep it: an MPEG program stream, for
    // one, announces its streams only through that analysis.
    const QByteArray options = IsWave(path) ? QByteArray("demuxer-lavf-probe-info=nostreams") : QByteArray();
    player_->Open(path, this, options);
    player_->ended = [this](NotifyReason reason) {
        if (Finished) Finished(reason);
    };
}

void MpvDevice::Play() {
    if (!player_->IsOpenBy(this)) throw EMediaNotOpen(Texts::MediaNotOpen());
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

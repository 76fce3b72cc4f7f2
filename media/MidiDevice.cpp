#include "MidiDevice.h"

#include "Exception.h"
#include "Texts.h"
#include "LocalFile.h"
#include "MidiSynth.h"
#include "MpvPlayer.h"
#include "SmfParser.h"

#include <span>

MidiDevice::~MidiDevice() { MidiDevice::Close(); }

void MidiDevice::Open(const QString& absolutePath) {
    Close();
    QByteArray content = ReadLocalFile(absolutePath, kMaxFileBytes);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.constData()), std::size_t(content.size()));
    const SmfResult smf = ParseSmf(bytes);
    if (!smf.ok) {
        throw Exception(QStringLiteral("\"%1\" is not a valid MIDI file: %2 (at byte %3)")
                            .arg(absolutePath, QString::fromStdString(smf.error))
                            .arg(smf.offset));
    }
    const QByteArray url = synth_->Add(std::move(content), smf.info.seconds);
    try {
        // The stream is a WAV of our own making: FFmpeg needs neither to guess
        // its format nor to analyse it (which would render seconds of the
        // song before the open returns).
        player_->Open(url, this, "demuxer-lavf-format=wav,demuxer-lavf-probe-info=nostreams");
    } catch (...) {
        synth_->Remove(url);
        throw;
    }
    url_ = url;
    player_->ended = [this](NotifyReason reason) {
        if (Finished) Finished(reason);
    };
}

void MidiDevice::Play() {
    if (!player_->IsOpenBy(this)) throw EMediaNotOpen(Texts::MediaNotOpen());
    player_->Play();
}

void MidiDevice::Stop() {
    if (player_->IsOpenBy(this)) player_->Stop();
}

void MidiDevice::Close() {
    if (player_->IsOpenBy(this)) player_->Close();
    if (!url_.isEmpty()) synth_->Remove(url_);
    url_.clear();
}

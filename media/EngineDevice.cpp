#include "EngineDevice.h"

#include "Exception.h"
#include "LocalFile.h"
#include "MidiSynth.h"
#include "MpvPlayer.h"
#include "SmfParser.h"
#include "Texts.h"

#include <cstring>
#include <span>

EngineDevice::~EngineDevice() { EngineDevice::Close(); }

void EngineDevice::Open(const QString& absolutePath) {
    Close();
    player_->Open(preparer_->Prepare(absolutePath), this);
    Listen();
}

void EngineDevice::Listen() {
    player_->ended = [this](NotifyReason reason) {
        if (Finished) Finished(reason);
    };
    player_->nearEnd = [this] {
        if (NearEnd) NearEnd();
    };
}

bool EngineDevice::PrepareNext(const QString& absolutePath, std::function<bool()> stillWanted) {
    return player_->Append(preparer_->Prepare(absolutePath), this, absolutePath, std::move(stillWanted));
}

int EngineDevice::PreparedCount() const { return player_->QueuedFiles(); }

void EngineDevice::PrepareEnd() {
    if (player_->IsOpenBy(this)) player_->AppendSilence();
}

bool EngineDevice::TakeOver(const QString& absolutePath) {
    if (!player_->TakeOver(this, absolutePath)) return false;
    Listen();
    return true;
}

void EngineDevice::Play() {
    if (!player_->IsOpenBy(this)) throw EMediaNotOpen(Texts::MediaNotOpen());
    player_->Play();
}

void EngineDevice::Stop() {
    if (player_->IsOpenBy(this)) player_->Stop();
}

void EngineDevice::Close() {
    if (player_->IsOpenBy(this)) player_->Close();
}

void EngineDevice::SetPaused(bool paused) {
    if (player_->IsOpenBy(this)) player_->SetPaused(paused);
}

bool EngineDevice::Paused() const { return player_->IsOpenBy(this) && player_->Paused(); }

std::optional<double> EngineDevice::Position() const {
    return player_->IsOpenBy(this) ? player_->Position() : std::nullopt;
}

std::optional<double> EngineDevice::Duration() const {
    return player_->IsOpenBy(this) ? player_->Duration() : std::nullopt;
}

// The core's volume is shared by both devices: the last one set holds.
void EngineDevice::SetVolume(double gain) { player_->SetVolume(gain); }

bool EngineDevice::HasVideo() const { return player_->IsOpenBy(this) && player_->HasVideo(); }

QSize EngineDevice::NaturalSize() const { return player_->IsOpenBy(this) ? player_->NaturalSize() : QSize(); }

void EngineDevice::SetDisplay(QWidget* panel) { player_->SetDisplay(panel); }

void EngineDevice::SetDisplayRect(const QRect& area) {
    if (player_->IsOpenBy(this)) player_->SetDisplayRect(area);
}

namespace {

class SampledPreparer final : public SourcePreparer {
public:
    EngineSource Prepare(const QString& absolutePath) override {
        // A FIFO, device or directory fails here at once; what remains is a
        // regular file, which libmpv opens with the bounded wait.
        const LocalFile file = CheckLocalFile(absolutePath, 12);
        const QByteArray& head = file.head;
        const bool wave = head.size() == 12 && std::memcmp(head.constData(), "RIFF", 4) == 0 &&
                          std::memcmp(head.constData() + 8, "WAVE", 4) == 0;
        // A WAV header describes its one stream completely, so FFmpeg's stream
        // analysis (which reads up to 5 s of samples: most of a WAV open's
        // time) is skipped for it. Other formats keep it: an MPEG program
        // stream, for one, announces its streams only through that analysis.
        return EngineSource{file.path, wave ? QByteArray("demuxer-lavf-probe-info=nostreams") : QByteArray(), {}, {}};
    }
};

class MidiPreparer final : public SourcePreparer {
public:
    explicit MidiPreparer(MidiSynth* synth) : synth_(synth) {}

    // MIDI files larger than this are refused (real ones are kilobytes).
    static constexpr std::size_t kMaxFileBytes = std::size_t{16} * 1024 * 1024;

    EngineSource Prepare(const QString& absolutePath) override {
        synth_->Acquire();  // loads in the background while the file is checked
        QByteArray content = ReadLocalFile(absolutePath, kMaxFileBytes);
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(content.constData()), std::size_t(content.size()));
        const SmfResult smf = ParseSmf(bytes);
        if (!smf.ok) {
            throw Exception(QStringLiteral("\"%1\" is not a valid MIDI file: %2 (at byte %3)")
                                .arg(absolutePath, QString::fromStdString(smf.error))
                                .arg(smf.offset));
        }
        if (smf.smfBegin != 0 || smf.smfSize != std::size_t(content.size()))
            content = content.mid(qsizetype(smf.smfBegin), qsizetype(smf.smfSize));
        const QByteArray url = synth_->Add(std::move(content), smf.info.seconds);
        // The song stays registered while the engine holds the source.
        std::shared_ptr<void> keep(nullptr, [synth = synth_, url](void*) { synth->Remove(url); });
        // The stream is a WAV of our own making: FFmpeg needs neither to guess
        // its format nor to analyse it (which would render seconds of the
        // song before the open returns).
        // Its length is the song's: the stream's data runs on into a tail
        // that ends as soon as the sound has died away.
        return EngineSource{url, "demuxer-lavf-format=wav,demuxer-lavf-probe-info=nostreams", std::move(keep),
                            smf.info.seconds};
    }

private:
    MidiSynth* synth_;
};

} // namespace

std::unique_ptr<SourcePreparer> CreateSampledPreparer() { return std::make_unique<SampledPreparer>(); }

std::unique_ptr<SourcePreparer> CreateMidiPreparer(MidiSynth* synth) { return std::make_unique<MidiPreparer>(synth); }

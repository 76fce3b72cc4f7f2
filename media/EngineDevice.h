#pragma once
// A device that plays through the program's libmpv core (MpvPlayer). There
// are two, for sampled media and for MIDI; they differ only in how a file is
// prepared before the core loads it (their SourcePreparer). Only one of them
// has a file open at a time, since they share the core.

#include "EngineSource.h"
#include "MediaDevice.h"

#include <memory>

class MpvPlayer;

class EngineDevice final : public MediaDevice {
public:
    EngineDevice(MpvPlayer* player, std::unique_ptr<SourcePreparer> preparer)
        : player_(player), preparer_(std::move(preparer)) {}
    ~EngineDevice() override;

    void Open(const QString& absolutePath) override;
    void Play() override;
    void Stop() override;
    void Close() override;
    bool HasVideo() const override;
    QSize NaturalSize() const override;
    void SetDisplay(QWidget* panel) override;
    void SetDisplayRect(const QRect& area) override;
    bool PrepareNext(const QString& absolutePath, std::function<bool()> stillWanted) override;
    bool TakeOver(const QString& absolutePath) override;
    int PreparedCount() const override;
    void PrepareEnd() override;
    void SetPaused(bool paused) override;
    bool Paused() const override;
    std::optional<double> Position() const override;
    std::optional<double> Duration() const override;
    void SetVolume(double gain) override;

private:
    void Listen();

    MpvPlayer* player_;
    std::unique_ptr<SourcePreparer> preparer_;
};

// Sampled audio and video: the file must be a readable regular file; a WAV
// skips FFmpeg's stream analysis.
std::unique_ptr<SourcePreparer> CreateSampledPreparer();

// MIDI: the file must be a well-formed Standard MIDI File (or an RMID
// holding one), which the synthesizer renders into a stream of ours.
class MidiSynth;
std::unique_ptr<SourcePreparer> CreateMidiPreparer(MidiSynth* synth);

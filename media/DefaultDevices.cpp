// The devices of this machine: libmpv for sampled audio and video, FluidSynth
// (played through the same libmpv core) for MIDI. Nothing is created before
// the first file is opened, so start-up stays fast and small; once created,
// the core, the soundfont and the devices are kept for the program's life.
#include "EngineDevice.h"
#include "MediaKinds.h"
#include "MidiSynth.h"
#include "MpvPlayer.h"
#include "TMediaPlayer.h"

#include <QtGlobal>

namespace {

class DefaultDeviceProvider : public DeviceProvider {
public:
    MediaDevice* DeviceFor(MediaKinds::Device kind) override {
        if (!player_) {
            player_ = std::make_unique<MpvPlayer>();
            // The synthesizer loads its soundfont in the background from the
            // first file on, so a run's first MIDI entry can still follow the
            // entry before it without a gap.
            try {
                StartSynth();
            } catch (const std::exception&) {
                // Tried again when a MIDI file needs it, so the error reaches that open.
            }
        }
        if (kind == MediaKinds::Device::Midi) {
            if (!synth_) StartSynth();
            if (!midi_) midi_ = std::make_unique<EngineDevice>(player_.get(), CreateMidiPreparer(synth_.get()));
            return midi_.get();
        }
        if (!sampled_) sampled_ = std::make_unique<EngineDevice>(player_.get(), CreateSampledPreparer());
        return sampled_.get();
    }

private:
    void StartSynth() {
        auto synth = std::make_unique<MidiSynth>();
        synth->Attach(player_->Handle());
        synth_ = std::move(synth);
    }

    // Destroyed bottom-up: the devices close first, then the libmpv core
    // (which closes the MIDI streams), then the synthesizer they read from.
    std::unique_ptr<MidiSynth> synth_;
    std::unique_ptr<MpvPlayer> player_;
    std::unique_ptr<EngineDevice> sampled_;
    std::unique_ptr<EngineDevice> midi_;
};

} // namespace

// The entry point the program finds in the device plugin.
extern "C" Q_DECL_EXPORT DeviceProvider* sorvanta_create_devices() { return new DefaultDeviceProvider(); }

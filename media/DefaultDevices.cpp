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

#include <future>
#include <system_error>

namespace {

class DefaultDeviceProvider : public DeviceProvider {
public:
    MediaDevice* DeviceFor(MediaKinds::Device kind) override {
        if (!player_) {
            player_ = std::make_unique<MpvPlayer>();
            // The soundfont loads in the background from the first file on,
            // so a run's first MIDI entry can still follow the entry before
            // it without a gap (loading takes 0.1-0.5 s).
            try {
                synthLoad_ = std::async(std::launch::async, [] { return std::make_unique<MidiSynth>(); });
            } catch (const std::system_error&) {
                // No thread to be had: it loads on first use instead.
            }
        }
        if (kind == MediaKinds::Device::Midi) {
            if (!midi_) {
                if (!synth_ && synthLoad_.valid()) {
                    try {
                        synth_ = synthLoad_.get();
                    } catch (const std::exception&) {
                        // Tried again below, so the error reaches the open.
                    }
                }
                if (!synth_) synth_ = std::make_unique<MidiSynth>();
                if (!attached_) {
                    synth_->Attach(player_->Handle());
                    attached_ = true;
                }
                midi_ = std::make_unique<EngineDevice>(player_.get(), CreateMidiPreparer(synth_.get()));
            }
            return midi_.get();
        }
        if (!sampled_) sampled_ = std::make_unique<EngineDevice>(player_.get(), CreateSampledPreparer());
        return sampled_.get();
    }

private:
    // Destroyed bottom-up: the devices close first, then the libmpv core
    // (which closes the MIDI streams), then the synthesizer they read from.
    std::future<std::unique_ptr<MidiSynth>> synthLoad_;  // waited for when destroyed
    std::unique_ptr<MidiSynth> synth_;
    bool attached_ = false;
    std::unique_ptr<MpvPlayer> player_;
    std::unique_ptr<EngineDevice> sampled_;
    std::unique_ptr<EngineDevice> midi_;
};

} // namespace

// The entry point the program finds in the device plugin.
extern "C" Q_DECL_EXPORT DeviceProvider* sorvanta_create_devices() { return new DefaultDeviceProvider(); }

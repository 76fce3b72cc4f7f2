// The devices of this machine: libmpv for sampled audio and video, FluidSynth
// (played through the same libmpv core) for MIDI. Nothing is created while
// the program starts. In idle time after start-up the libmpv core starts and
// opens the sound output once (Warm), so the first click plays at once. The
// General MIDI soundfont is held only while a run may play MIDI: it loads in
// the background when such a run starts (or a MIDI file is opened) and is
// freed when the run ends.
#include "EngineDevice.h"
#include "HeapPages.h"
#include "MediaKinds.h"
#include "MidiSynth.h"
#include "MpvPlayer.h"
#include "TMediaPlayer.h"

#include <QTimer>
#include <QtGlobal>

#include <chrono>

namespace {

// When the heap is handed back to the system, after a run's end or the
// warm-up.
constexpr std::chrono::milliseconds kTrimDelay{1000};

class DefaultDeviceProvider : public DeviceProvider {
public:
    MediaDevice* DeviceFor(MediaKinds::Device kind) override {
        Start();
        if (kind == MediaKinds::Device::Midi) {
            if (!synth_) StartSynth();
            if (!midi_) midi_ = std::make_unique<EngineDevice>(player_.get(), CreateMidiPreparer(synth_.get()));
            return midi_.get();
        }
        if (!sampled_) sampled_ = std::make_unique<EngineDevice>(player_.get(), CreateSampledPreparer());
        return sampled_.get();
    }

    void Warm() override {
        Start();
        // What the warm-up took to find the silence's format (libmpv's 10 MiB
        // buffer) goes back to the system once it has settled: the first
        // file's buffer is taken from huge pages, quick to fault in again
        // (HeapPages.h).
        player_->Warm([this] { TrimHeapLater(); });
    }

    void RunStarts(bool midi) override {
        *running_ = true;
        if (!midi) return;
        Start();
        if (!synth_) StartSynth();
        // In the background: by the time the run reaches its first MIDI
        // entry, that entry can join the one before it without a gap.
        synth_->Acquire();
    }

    void RunEnded() override {
        *running_ = false;
        if (synth_) synth_->Release();
        // What the run's files took (decoders, buffers) goes back to the
        // system once libmpv's threads have let go of it.
        TrimHeapLater();
    }

private:
    // glibc keeps freed memory in its arenas, resident, for reuse. What a
    // run's files took is handed back a while after the run, once libmpv's
    // threads have let go of it (during a run, MpvPlayer hands back what a
    // long file's open freed).
    void TrimHeapLater() {
        QTimer::singleShot(kTrimDelay, [running = running_] {
            if (!*running) HeapPages::GiveBack();
        });
    }

    void Start() {
        if (player_) return;
        player_ = std::make_unique<MpvPlayer>();
        try {
            StartSynth();
        } catch (const std::exception&) {
            // Tried again when a MIDI file needs it, so the error reaches that open.
        }
    }

    // Only FluidSynth's settings and the stream protocol: the soundfont
    // itself loads on Acquire.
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
    // Whether a run is playing; shared with the trims still pending.
    std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
};

} // namespace

// The entry point the program finds in the device plugin.
extern "C" Q_DECL_EXPORT DeviceProvider* sorvanta_create_devices() { return new DefaultDeviceProvider(); }

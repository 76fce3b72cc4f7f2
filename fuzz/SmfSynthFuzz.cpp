// What the MIDI device does with a file the checker accepts: FluidSynth's own
// player parses it and plays it, rendered on demand with the sample clock,
// exactly as the device's stream renders it. Any file the checker lets
// through must play there without a crash, a sanitizer report or a hang.
//
// No soundfont is loaded (notes then make no sound, but every event still
// goes through the player and the synthesizer) and reverb and chorus are off,
// so each input renders in well under a millisecond per second of song.

#include "FuzzSupport.h"
#include "SmfParser.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
// The device plays the song's length plus this tail at most.
constexpr double kTailSeconds = 1.5;
// Rendered per input at most, so the fuzzer keeps its pace.
constexpr double kMaxRenderSeconds = 4.0;
constexpr int kBlockFrames = 1024;

struct Synth {
    Synth() {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        synth = new_fluid_synth(settings);
        if (!synth) fuzz::Fail("no synthesizer");
    }
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Synth s;
    const SmfResult smf = ParseSmf(std::span<const std::uint8_t>(data, size));
    if (!smf.ok) return -1;  // refused files never reach the synthesizer: not interesting here

    fluid_synth_system_reset(s.synth);
    fluid_player_t* player = new_fluid_player(s.synth);
    FUZZ_CHECK(player != nullptr, "");
    fluid_player_add_mem(player, data, size);
    fluid_player_play(player);

    const double seconds = std::min(smf.info.seconds + kTailSeconds, kMaxRenderSeconds);
    const long frames = long(std::ceil(seconds * kSampleRate));
    std::vector<std::int16_t> block(std::size_t(kBlockFrames) * 2);
    for (long done = 0; done < frames; done += kBlockFrames) {
        const int n = int(std::min<long>(kBlockFrames, frames - done));
        fluid_synth_write_s16(s.synth, n, block.data(), 0, 2, block.data(), 1, 2);
    }
    fluid_player_stop(player);
    delete_fluid_player(player);
    fluid_synth_all_sounds_off(s.synth, -1);
    return 0;
}

#include "MidiSynth.h"

#include "Exception.h"
#include "FileNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fluidsynth.h>
#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <cmath>
#include <cstring>
#include <string_view>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr char kProtocol[] = "sorvanta-midi";
constexpr std::string_view kPrefix = "sorvanta-midi://";

constexpr int kChannels = 2;
constexpr int kFrameBytes = 2 * kChannels;  // 16-bit stereo
constexpr int kHeaderBytes = 44;            // a canonical PCM WAV header
constexpr int kBlockFrames = 1024;          // rendered per synthesizer call

// Below this peak (about -54 dBFS) a block after the song counts as silence:
// the decay has gone below hearing. (At -60 dB a decaying reverb flickers
// around the threshold for tens of ms, which a listener hears as a gap.)
constexpr int kSilencePeak = 64;
constexpr int kDecayBlockFrames = 256;     // about 6 ms: longer than half a period of a low bass note

// Soundfonts looked for beside the program first: where a Windows build
// carries its own (no system-wide one is there).
const char* const kBundledSoundFonts[] = {"default-GM.sf2", "default-GM.sf3", "FluidR3_GM.sf2", "FluidR3_GM.sf3"};

// Where the General MIDI soundfont may be, after FluidSynth's own default.
const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
};

void PutLe16(unsigned char* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

struct MidiSynth::Song {
    QByteArray smf;
    std::uint64_t songFrames = 0;  // the song's ticks, in frames
    std::uint64_t dataFrames = 0;  // plus the tail: the WAV data's length
    unsigned char header[kHeaderBytes] = {};
};

struct MidiSynth::Stream {
    MidiSynth* owner = nullptr;
    std::shared_ptr<const Song> song;
    fluid_player_t* player = nullptr;  // while this stream is the active one
    std::int64_t position = 0;         // byte offset libmpv reads next
    std::uint64_t rendered = 0;        // frames rendered since the start
    std::uint64_t endFrame = 0;        // where the data ends: dataFrames, or earlier once silent
    unsigned char lastFrame[kFrameBytes] = {};  // the last rendered frame, for reads that split one
    // After the song: the decay block being handed out, rendered whole so
    // the end is found at the same frame whatever the sizes of the reads.
    std::vector<std::int16_t> decay;
    std::size_t decayServed = 0;  // frames of `decay` handed out
};

MidiSynth::MidiSynth() {
    // Library chatter goes nowhere; failures surface through our own checks.
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);

    settings_ = new_fluid_settings();
    if (!settings_) throw Exception(QStringLiteral("The MIDI synthesizer could not be set up"));
    fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
    // The song advances with the samples rendered, not with the wall clock:
    // rendering happens when libmpv asks for data, ahead of time.
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    // Samples of an instrument are read when it is first used: the large
    // default soundfont then loads in a fraction of the time and memory.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    // FluidSynth's default gain (0.2) leaves a song far quieter than recorded
    // audio played next to it; 0.4 still leaves headroom for dense songs.
    fluid_settings_setnum(settings_, "synth.gain", 0.4);

    // Read here, on the creating thread, not in the background load.
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        for (const char* name : kBundledSoundFonts)
            bundled_.push_back(EncodeFileName(programDir + QLatin1Char('/') + QLatin1String(name)));
    }
}

void MidiSynth::Acquire() {
    std::unique_lock lock(mutex_);
    wanted_ = true;
    if (synth_ || loading_) return;
    // The synthesizer and its soundfont load in the background (0.1-0.5 s);
    // the first stream opened waits for them. A file can be checked and
    // queued meanwhile, so a MIDI entry joins the entry before it.
    loading_ = true;
    loadError_.clear();
    try {
        load_ = std::async(std::launch::async, [this] { Load(); }).share();
    } catch (const std::system_error&) {
        // No thread to be had: load here and now.
        lock.unlock();
        Load();
        lock.lock();
        std::promise<void> done;
        done.set_value();
        load_ = done.get_future().share();
    }
}

void MidiSynth::Release() {
    const std::lock_guard lock(mutex_);
    wanted_ = false;
    // A load in progress drops its result; a playing stream frees the
    // synthesizer as it closes.
    if (!loading_ && !active_) FreeSynth();
}

namespace {
std::atomic<int> soundFontsLoaded{0};
} // namespace

int MidiSynth::SoundFontsLoaded() { return soundFontsLoaded.load(); }

void MidiSynth::FreeSynth() {
    if (!synth_) return;
    delete_fluid_synth(synth_);  // the soundfont with it
    synth_ = nullptr;
    soundFont_.clear();
    --soundFontsLoaded;
#if defined(__GLIBC__)
    // glibc keeps freed memory in its arenas; the soundfont's tens of MiB
    // would stay resident for nothing. (Freed only after its run has ended.)
    malloc_trim(0);
#endif
}

// Runs without the mutex (on the loading thread): FluidSynth's settings are
// safe to read from any thread, and nothing else touches what is built here
// until it is handed over at the end.
void MidiSynth::Load() {
    fluid_synth_t* synth = new_fluid_synth(settings_);
    QByteArray soundFont;
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!synth) {
        error = QStringLiteral("The MIDI synthesizer could not be created");
    } else {
        std::vector<QByteArray> candidates = bundled_;
        char* configured = nullptr;
        if (fluid_settings_dupstr(settings_, "synth.default-soundfont", &configured) == FLUID_OK && configured) {
            if (*configured) candidates.emplace_back(configured);
            fluid_free(configured);
        }
        for (const char* path : kSoundFonts) candidates.emplace_back(path);
        for (const QByteArray& path : candidates) {
            if (FileType(DecodeFileName(path)) != Platform::EntryType::RegularFile) continue;
            if (fluid_synth_sfload(synth, path.constData(), 1) != FLUID_FAILED) {
                soundFont = path;
                break;
            }
        }
        if (soundFont.isEmpty()) {
            delete_fluid_synth(synth);
            synth = nullptr;
            error = QStringLiteral("No General MIDI soundfont could be loaded");
        }
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    const std::lock_guard lock(mutex_);
    loading_ = false;
    if (synth) ++soundFontsLoaded;
    synth_ = synth;
    soundFont_ = soundFont;
    loadSeconds_ = seconds;
    loadError_ = error;
    if (!wanted_) FreeSynth();  // released while it loaded
}


bool MidiSynth::Ready() const {
    std::shared_future<void> load;
    {
        const std::lock_guard lock(mutex_);
        load = load_;
    }
    if (load.valid()) load.wait();
    const std::lock_guard lock(mutex_);
    return synth_ != nullptr;
}

void MidiSynth::CheckReady() const {
    if (Ready()) return;
    const std::lock_guard lock(mutex_);
    throw Exception(loadError_.isEmpty() ? QStringLiteral("The MIDI synthesizer is not loaded") : loadError_);
}

QByteArray MidiSynth::SoundFont() const {
    if (!Ready()) return QByteArray();
    const std::lock_guard lock(mutex_);
    return soundFont_;
}

double MidiSynth::LoadSeconds() const {
    if (!Ready()) return 0.0;
    const std::lock_guard lock(mutex_);
    return loadSeconds_;
}

MidiSynth::~MidiSynth() {
    // The libmpv core is gone by now, and with it every stream.
    std::shared_future<void> load;
    {
        const std::lock_guard lock(mutex_);
        load = load_;
    }
    if (load.valid()) load.wait();
    {
        const std::lock_guard lock(mutex_);
        FreeSynth();
    }
    delete_fluid_settings(settings_);
}

void MidiSynth::Attach(mpv_handle* mpv) {
    const int error = mpv_stream_cb_add_ro(mpv, kProtocol, this, &MidiSynth::OpenStream);
    if (error < 0 && error != MPV_ERROR_INVALID_PARAMETER) {  // that one: registered already
        throw Exception(QStringLiteral("The MIDI stream could not be registered: %1")
                            .arg(QString::fromUtf8(mpv_error_string(error))));
    }
}

QByteArray MidiSynth::Add(QByteArray smf, double seconds) {
    auto song = std::make_shared<Song>();
    song->smf = std::move(smf);
    // Checked in floating point first: a song long enough not to fit the
    // integer below would make the conversion itself undefined.
    const double frames = std::ceil(std::max(0.0, seconds) * kSampleRate);
    if (!(frames <= double(0xFFFFFFFFull - kHeaderBytes) / kFrameBytes))
        throw Exception(QStringLiteral("The MIDI song is too long"));
    song->songFrames = std::uint64_t(frames);
    song->dataFrames = song->songFrames + std::uint64_t(kTailSeconds * kSampleRate);
    const std::uint64_t dataBytes = song->dataFrames * kFrameBytes;
    if (dataBytes > 0xFFFFFFFFull - kHeaderBytes) throw Exception(QStringLiteral("The MIDI song is too long"));

    unsigned char* h = song->header;
    std::copy_n("RIFF", 4, h);
    PutLe32(h + 4, std::uint32_t(36 + dataBytes));
    std::copy_n("WAVEfmt ", 8, h + 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);  // PCM
    PutLe16(h + 22, kChannels);
    PutLe32(h + 24, kSampleRate);
    PutLe32(h + 28, kSampleRate * kFrameBytes);
    PutLe16(h + 32, kFrameBytes);
    PutLe16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    PutLe32(h + 40, std::uint32_t(dataBytes));

    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextSong_++;
    songs_[id] = std::move(song);
    return QByteArray(kPrefix.data(), qsizetype(kPrefix.size())) + QByteArray::number(quint64(id));
}

void MidiSynth::Remove(const QByteArray& url) {
    const std::string_view text(url.constData(), std::size_t(url.size()));
    if (!text.starts_with(kPrefix)) return;
    bool ok = false;
    const quint64 id = url.mid(qsizetype(kPrefix.size())).toULongLong(&ok);
    std::lock_guard lock(mutex_);
    if (ok) songs_.erase(id);
}

// --- the stream callbacks: libmpv threads ------------------------------------

int MidiSynth::OpenStream(void* self, char* uri, mpv_stream_cb_info* info) {
    auto* synth = static_cast<MidiSynth*>(self);
    const std::string_view text(uri);
    if (!text.starts_with(kPrefix)) return MPV_ERROR_LOADING_FAILED;
    const std::string digits(text.substr(kPrefix.size()));
    if (digits.empty() || digits.size() > 19 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
        return MPV_ERROR_LOADING_FAILED;
    }
    const std::uint64_t id = std::stoull(digits);
    if (!synth->Ready()) return MPV_ERROR_LOADING_FAILED;

    std::lock_guard lock(synth->mutex_);
    if (!synth->synth_) return MPV_ERROR_LOADING_FAILED;  // released meanwhile
    const auto found = synth->songs_.find(id);
    if (found == synth->songs_.end()) return MPV_ERROR_LOADING_FAILED;
    auto* stream = new Stream;
    stream->owner = synth;
    stream->song = found->second;
    // The newest stream takes the synthesizer; an older one (a file being
    // replaced) ends at its next read.
    if (synth->active_) synth->DropPlayer(*synth->active_);
    synth->active_ = stream;
    synth->Restart(*stream);

    info->cookie = stream;
    info->read_fn = &MidiSynth::ReadStream;
    info->seek_fn = &MidiSynth::SeekStream;
    info->size_fn = &MidiSynth::StreamSize;
    info->close_fn = &MidiSynth::CloseStream;
    info->cancel_fn = nullptr;  // reads never block
    return 0;
}

void MidiSynth::DropPlayer(Stream& stream) {
    if (!stream.player) return;
    fluid_player_stop(stream.player);
    delete_fluid_player(stream.player);
    stream.player = nullptr;
}

void MidiSynth::Restart(Stream& stream) {
    DropPlayer(stream);
    // Nothing of an earlier song may sound into this one. FluidSynth applies
    // these requests at its next rendered block, and a system reset issued in
    // the same block as "all sounds off" keeps the voices playing (measured);
    // the reset also clears the reverb and chorus. So: sounds off, one block,
    // reset, one block, both blocks dropped.
    std::int16_t flush[64 * kChannels];
    fluid_synth_all_sounds_off(synth_, -1);
    fluid_synth_write_s16(synth_, 64, flush, 0, kChannels, flush, 1, kChannels);
    fluid_synth_system_reset(synth_);
    fluid_synth_write_s16(synth_, 64, flush, 0, kChannels, flush, 1, kChannels);
    stream.player = new_fluid_player(synth_);
    if (stream.player) {
        fluid_player_add_mem(stream.player, stream.song->smf.constData(), std::size_t(stream.song->smf.size()));
        fluid_player_play(stream.player);
    }
    stream.rendered = 0;
    stream.endFrame = stream.song->dataFrames;
    stream.decay.clear();
    stream.decayServed = 0;
}

std::size_t MidiSynth::RenderFrames(Stream& stream, std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames && stream.rendered < stream.endFrame) {
        std::int16_t* block = out + done * kChannels;
        const std::uint64_t left = stream.endFrame - stream.rendered;
        if (stream.rendered < stream.song->songFrames) {
            const int n = int(std::min<std::uint64_t>(
                {frames - done, std::uint64_t(kBlockFrames), stream.song->songFrames - stream.rendered, left}));
            fluid_synth_write_s16(synth_, n, block, 0, kChannels, block, 1, kChannels);
            stream.rendered += std::uint64_t(n);
            done += std::size_t(n);
            continue;
        }
        // After the song's last event, whole short blocks counted from the
        // song's end: the stream ends at the first one that is inaudible, so
        // the next entry follows the decay within a few ms.
        if (stream.decayServed == stream.decay.size() / kChannels) {
            const int n = int(std::min<std::uint64_t>(kDecayBlockFrames, left));
            stream.decay.resize(std::size_t(n) * kChannels);
            stream.decayServed = 0;
            fluid_synth_write_s16(synth_, n, stream.decay.data(), 0, kChannels, stream.decay.data(), 1, kChannels);
            int peak = 0;
            for (const std::int16_t v : stream.decay) peak = std::max(peak, std::abs(int(v)));
            if (peak < kSilencePeak) {
                // The song is over and its sound (release, reverb) has died
                // away: the stream ends before this block.
                stream.endFrame = stream.rendered;
                stream.decay.clear();
                break;
            }
        }
        const std::size_t n = std::min(frames - done, stream.decay.size() / kChannels - stream.decayServed);
        std::memcpy(block, stream.decay.data() + stream.decayServed * kChannels, n * kFrameBytes);
        stream.decayServed += n;
        stream.rendered += n;
        done += n;
    }
    if (done > 0) std::memcpy(stream.lastFrame, out + (done - 1) * kChannels, kFrameBytes);
    return done;
}

int64_t MidiSynth::ReadStream(void* cookie, char* buffer, uint64_t bytes) {
    auto& stream = *static_cast<Stream*>(cookie);
    MidiSynth& self = *stream.owner;
    std::lock_guard lock(self.mutex_);
    if (self.active_ != &stream) return 0;  // superseded: its file is being replaced
    const Song& song = *stream.song;
    std::uint64_t written = 0;

    if (stream.position < kHeaderBytes) {
        const auto n = std::min<std::uint64_t>(bytes, std::uint64_t(kHeaderBytes - stream.position));
        std::memcpy(buffer, song.header + stream.position, n);
        stream.position += std::int64_t(n);
        written += n;
    }
    if (written == bytes) return std::int64_t(written);

    // Data: frame f holds bytes [44 + 4f, 48 + 4f).
    const std::uint64_t offset = std::uint64_t(stream.position - kHeaderBytes);
    std::uint64_t frame = offset / kFrameBytes;
    const std::uint64_t within = offset % kFrameBytes;
    // The synthesizer must stand right after the last frame needed so far:
    // a read that goes back (a seek) starts the song again; one that skips
    // ahead renders the frames in between and drops them.
    const std::uint64_t needRendered = within ? frame + 1 : frame;
    if (stream.rendered > needRendered) self.Restart(stream);
    std::vector<std::int16_t> scratch;
    while (stream.rendered < needRendered && stream.rendered < stream.endFrame) {
        scratch.resize(std::size_t(kBlockFrames) * kChannels);
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlockFrames, needRendered - stream.rendered));
        if (self.RenderFrames(stream, scratch.data(), n) == 0) break;
    }
    if (frame >= stream.endFrame) return std::int64_t(written);  // past the end: EOF

    char* out = buffer + written;
    std::uint64_t room = bytes - written;
    if (within) {
        // The rest of a frame an earlier read split.
        const auto n = std::min<std::uint64_t>(room, kFrameBytes - within);
        std::memcpy(out, stream.lastFrame + within, n);
        out += n;
        room -= n;
        written += n;
        stream.position += std::int64_t(n);
        ++frame;
    }
    const std::size_t whole = std::size_t(room / kFrameBytes);
    if (whole > 0) {
        scratch.resize(whole * kChannels);
        const std::size_t n = self.RenderFrames(stream, scratch.data(), whole);
        std::memcpy(out, scratch.data(), n * kFrameBytes);
        out += n * kFrameBytes;
        room -= n * kFrameBytes;
        written += n * kFrameBytes;
        stream.position += std::int64_t(n * kFrameBytes);
        if (n < whole) return std::int64_t(written);
    }
    if (room > 0 && room < kFrameBytes) {
        // A read that ends inside a frame: render it and keep it for the next.
        std::int16_t one[kChannels];
        if (self.RenderFrames(stream, one, 1) == 1) {
            std::memcpy(out, one, room);
            written += room;
            stream.position += std::int64_t(room);
        }
    }
    return std::int64_t(written);
}

int64_t MidiSynth::SeekStream(void* cookie, int64_t offset) {
    auto& stream = *static_cast<Stream*>(cookie);
    std::lock_guard lock(stream.owner->mutex_);
    const std::int64_t size = kHeaderBytes + std::int64_t(stream.song->dataFrames) * kFrameBytes;
    if (offset < 0 || offset > size) return MPV_ERROR_GENERIC;
    // Only the position moves; the next read brings the synthesizer there.
    stream.position = offset;
    return offset;
}

int64_t MidiSynth::StreamSize(void* cookie) {
    auto& stream = *static_cast<Stream*>(cookie);
    return kHeaderBytes + std::int64_t(stream.song->dataFrames) * kFrameBytes;
}

void MidiSynth::CloseStream(void* cookie) {
    auto* stream = static_cast<Stream*>(cookie);
    MidiSynth& self = *stream->owner;
    {
        std::lock_guard lock(self.mutex_);
        self.DropPlayer(*stream);
        if (self.active_ == stream) self.active_ = nullptr;
        // Released while this stream still played: nothing renders now.
        if (!self.wanted_ && !self.loading_ && !self.active_) self.FreeSynth();
    }
    delete stream;
}

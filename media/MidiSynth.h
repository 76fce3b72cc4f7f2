#pragma once
// FluidSynth behind a libmpv stream protocol: a MIDI song is played by
// libmpv like any WAV file, rendered on demand.
//
// A song (already validated) is added under a URL "sorvanta-midi://N". When
// libmpv opens that URL, the stream presents a 16-bit stereo 44.1 kHz WAV
// whose data is the song's length plus a short tail, and renders each block
// with FluidSynth as libmpv reads it. The stream ends early once the song's
// ticks are done and the synthesizer has gone silent (released notes and
// reverb die away), and at the latest after the tail: a note held without a
// note-off never keeps a play from ending. So MIDI shares libmpv's audio
// output, its fallback to silent real-time output and its end-of-file rules.
//
// One synthesizer with the General MIDI soundfont, held only while a run
// may play MIDI: Acquire loads it in the background (a run that holds a MIDI
// entry asks at its start, so its first song can still join the entry before
// it), Release frees it once no stream renders any more and hands the freed
// heap back to the system. The soundfont costs tens of MiB, which a program
// left idle in the background has no business holding.
// Only the stream opened last renders (opening one supersedes the previous,
// whose reads then end). The stream callbacks run on libmpv's threads: they
// touch only this object's state, under its mutex, and never Qt or libmpv.
//
// The object must outlive the libmpv core the protocol is registered with:
// the core closes its streams when it is destroyed.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct mpv_handle;
struct mpv_stream_cb_info;
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

class MidiSynth {
public:
    // Sets up FluidSynth's settings; nothing is loaded yet. Throws
    // Exception when FluidSynth cannot be set up.
    MidiSynth();
    ~MidiSynth();
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    // Registers the stream protocol with a libmpv core (once per core).
    void Attach(mpv_handle* mpv);

    // Adds a validated Standard MIDI File lasting `seconds`; returns the URL
    // that plays it.
    QByteArray Add(QByteArray smf, double seconds);
    // Forgets a song; a stream already playing it keeps its copy.
    void Remove(const QByteArray& url);

    // Starts loading the synthesizer and the General MIDI soundfont in the
    // background, unless they are loaded or loading already. Any thread.
    void Acquire();
    // Frees them once no stream renders (at once, or when the playing
    // stream closes) and returns the freed heap to the system; a load in
    // progress is dropped when it finishes. Any thread.
    void Release();

    // Waits for the background load; false when nothing was acquired or no
    // synthesizer or no soundfont could be loaded. CheckReady throws
    // Exception then.
    bool Ready() const;
    void CheckReady() const;

    // The soundfont that was loaded, and how long loading it took.
    QByteArray SoundFont() const;
    double LoadSeconds() const;

    // How many soundfonts are in memory in this process now (tests).
    static int SoundFontsLoaded();

    static constexpr int kSampleRate = 44100;
    // The longest a song may sound after its last event (held notes, release,
    // reverb) before the stream ends.
    static constexpr double kTailSeconds = 1.5;

    // The protocol's open callback, as libmpv calls it (on its own thread).
    // Public so a stream can also be read without libmpv (tests).
    static int OpenStream(void* self, char* uri, mpv_stream_cb_info* info);

private:
    struct Song;
    struct Stream;

    static int64_t ReadStream(void* cookie, char* buffer, uint64_t bytes);
    static int64_t SeekStream(void* cookie, int64_t offset);
    static int64_t StreamSize(void* cookie);
    static void CloseStream(void* cookie);

    void Load();
    void FreeSynth();  // with mutex_ held
    void Restart(Stream& stream);
    void DropPlayer(Stream& stream);
    std::size_t RenderFrames(Stream& stream, std::int16_t* out, std::size_t frames);

    fluid_settings_t* settings_ = nullptr;  // read-only once constructed

    mutable std::mutex mutex_;  // guards everything below and every synth_ call
    fluid_synth_t* synth_ = nullptr;
    std::vector<QByteArray> bundled_;  // soundfonts beside the program, looked for first
    QByteArray soundFont_;
    double loadSeconds_ = 0.0;
    QString loadError_;
    std::shared_future<void> load_;  // the last load started
    bool loading_ = false;
    bool wanted_ = false;            // acquired and not released since
    std::map<std::uint64_t, std::shared_ptr<const Song>> songs_;
    std::uint64_t nextSong_ = 1;
    Stream* active_ = nullptr;  // the stream allowed to render
};

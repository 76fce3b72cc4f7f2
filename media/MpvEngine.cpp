#include "MpvEngine.h"

#include "AudioOutputPolicy.h"
#include "Exception.h"
#include "HeapPages.h"

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <string_view>
#include <vector>

namespace {

struct Option {
    const char* name;
    const char* value;
};

// Every option the core gets, set once before it starts. The reason for each
// is beside it.
constexpr Option kOptions[] = {
    // Behave as a component of this program, never as the mpv program.
    {"config", "no"},                  // read no user configuration (mpv.conf, input.conf, profiles)
    {"load-scripts", "no"},            // no user scripts from the configuration directory
    {"load-stats-overlay", "no"},      // nor the built-in Lua scripts, each of which starts a thread
    {"load-osd-console", "no"},        // (console)
    {"load-auto-profiles", "no"},      // (conditional profiles)
    {"osc", "no"},                     // no on-screen controller
    {"ytdl", "no"},                    // never hand a name to youtube-dl (network, a child process)
    {"input-default-bindings", "no"},  // keys and clicks belong to the windows, not to mpv
    {"input-vo-keyboard", "no"},       // (no key handling in the video output either)
    {"terminal", "no"},                // print nothing and read nothing from the terminal
    {"idle", "yes"},                   // the core stays up with nothing loaded
    {"keep-open", "no"},               // a file's end is END_FILE(EOF): that is the end of a play
    {"resume-playback", "no"},         // read no watch-later state
    {"save-position-on-quit", "no"},   // and write none
    {"stop-screensaver", "no"},        // not ours to touch

    // A media file opens nothing but itself: no playlists, EDL, CUE,
    // ordered chapters, mov references, archives or directories...
    {"access-references", "no"},       // libmpv follows none of them (all but ffconcat, below)
    {"ordered-chapters", "no"},        // (also covered by the line above) would scan the file's directory
    {"load-unsafe-playlists", "no"},   // never treat a file as a list of other files
    // ...and FFmpeg may open no other resource from inside a file (ffconcat,
    // HLS, DASH, image sequences): mpv reads the file itself and hands FFmpeg
    // the bytes, so FFmpeg needs no protocol at all.
    {"demuxer-lavf-o", "protocol_whitelist=none"},
    {"autoload-files", "no"},          // no side files found by name next to the media
    {"sub-auto", "no"},                // no subtitle files by name
    {"audio-file-auto", "no"},         // no external audio tracks by name
    {"cover-art-auto", "no"},          // no cover.jpg and the like
    {"sid", "no"},                     // the picture only; subtitles are not drawn

    // Video: drawn by our own widget through the render API, on the CPU.
    {"vo", "libmpv"},
    {"hwdec", "no"},                   // software decoding works everywhere, also without a GPU
    {"audio-display", "no"},           // cover art is not video: an MP3 shows nothing
    {"osd-level", "0"},                // no on-screen messages in the picture
    {"keepaspect", "no"},              // stretch to the display area; its size already has the aspect
    {"video-timing-offset", "0"},      // announce a frame when it is due: we render at once, never block

    // Audio: the first output that works; with none at all, the null output
    // keeps real time, so a play lasts as long as its sound would (see
    // AudioOutputPolicy for how the list is narrowed later).
    {"ao", AudioOutputPolicy::kOutputs},
    // The null output simulates a device buffer of 0.2 s by default, and then
    // reports the end of the sound about 45 ms late (measured: 0.05 s gives
    // 8-20 ms, 0.03 s 3-9 ms, while 0.02 s starts to underrun on a busy
    // machine). PulseAudio itself ends 5-20 ms after the sound.
    {"ao-null-buffer", "0.03"},
    {"audio-client-name", "sorvanta"}, // the name a sound server's mixer shows
    // Between files and while paused the output is not fed silence. With
    // silence, a pause played out what the output held and lost nothing,
    // but every start then waited behind a full buffer of it: the first
    // sound came 100-150 ms after the click instead of 5-20 ms, and an idle
    // player kept the sound server busy. A pause now stops (corks) the
    // stream where it is: the sound server keeps what it has not played
    // (taking back what it had mixed ahead, where its sink can) and plays it
    // on the resume, which goes on from the very sample where the sound
    // stopped.
    {"audio-stream-silence", "no"},
    // Joins between files. A file queued behind the playing one is decoded
    // straight into the same output, sample after sample ("yes": the output
    // is never reopened between files, whatever their format). Since the
    // output then keeps the format it was opened with, that format is fixed
    // here rather than taken from the first file: every file is converted to
    // 44.1 kHz stereo floating point, which is lossless for CD-rate material
    // (most music), keeps an 8 kHz file from bringing later files down to
    // 8 kHz, and is what a sound server resamples to anyway. A file's end is
    // then reported when its decoding ends, with its last fraction of a
    // second still in the output: MpvPlayer reports the end of a play only
    // once that sound has been heard.
    {"gapless-audio", "yes"},
    {"audio-samplerate", "44100"},
    {"audio-channels", "stereo"},      // mono plays on both sides; more channels are mixed down
    {"audio-format", "float"},
    // A file with a picture is joined only once the sound before it has been
    // played out (libmpv holds back its sound until then, to start sound and
    // picture together), and a file after a picture only once that picture's
    // last frame has been shown, when the sound has just run out too.
    // The next file's demuxer is opened while the one before is still
    // playing (prefetch-playlist), which shortens those joins. (A 30 ms
    // sound-server buffer, against libmpv's default of 100, shortened them
    // further, but then a busy machine broke up chains of short audio files:
    // gapless audio comes first.)
    {"prefetch-playlist", "yes"},
};

// Wait slices while the window thread waits on libmpv: frames announced in the
// meantime are rendered between slices.
constexpr double kWaitSlice = 0.002;

QString MpvError(int error) { return QString::fromUtf8(mpv_error_string(error)); }

} // namespace

MpvEngine::MpvEngine() : wakeup_(this, [this] { Drain(); }) {
    // libmpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = mpv_create();
    if (!mpv_) throw Exception(QStringLiteral("The media library could not be started"));
    for (const Option& option : kOptions) {
        const int error = mpv_set_option_string(mpv_, option.name, option.value);
        // A libmpv built without a feature (Lua scripts, youtube-dl) has no
        // option for it either: what that option would switch off is not
        // there at all.
        if (error == MPV_ERROR_OPTION_NOT_FOUND && std::string_view(option.value) == "no") continue;
        if (error < 0) {
            mpv_terminate_destroy(mpv_);
            throw Exception(QStringLiteral("The media library refused option %1=%2: %3")
                                .arg(QString::fromLatin1(option.name), QString::fromLatin1(option.value),
                                     MpvError(error)));
        }
    }
    const int error = mpv_initialize(mpv_);
    if (error < 0) {
        mpv_terminate_destroy(mpv_);
        throw Exception(QStringLiteral("The media library could not be started: %1").arg(MpvError(error)));
    }
    mpv_set_wakeup_callback(mpv_, &MpvEngine::OnWakeup, this);
}

MpvEngine::~MpvEngine() {
    // After this no wakeup callback runs; a drain still queued dies with this
    // object.
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_terminate_destroy(mpv_);
}

void MpvEngine::OnWakeup(void* self) { static_cast<MpvEngine*>(self)->wakeup_.Post(); }

void MpvEngine::Drain() {
    while (true) {
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        Handle(*event);
    }
}

bool MpvEngine::WaitUntil(const std::function<bool()>& done, const QElapsedTimer& clock,
                          std::chrono::milliseconds bound) {
    while (!done()) {
        const qint64 left = bound.count() - clock.elapsed();
        if (left <= 0) return false;
        const mpv_event* event = mpv_wait_event(mpv_, std::min(kWaitSlice, double(left) / 1000.0));
        if (event->event_id != MPV_EVENT_NONE) Handle(*event);
        if (serve) serve();
    }
    return true;
}

void MpvEngine::Handle(const mpv_event& event) {
    if (event.event_id != MPV_EVENT_COMMAND_REPLY && event.event_id != MPV_EVENT_SET_PROPERTY_REPLY &&
        event.event_id != MPV_EVENT_GET_PROPERTY_REPLY) {
        if (onEvent) onEvent(event);
        return;
    }
    const std::uint64_t id = event.reply_userdata;
    Reply reply;
    reply.error = event.error;
    if (event.event_id == MPV_EVENT_COMMAND_REPLY && event.error >= 0) {
        // loadfile answers with a map holding the new playlist entry.
        const mpv_node& result = static_cast<const mpv_event_command*>(event.data)->result;
        if (result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                if (std::string_view(result.u.list->keys[i]) == "playlist_entry_id" &&
                    result.u.list->values[i].format == MPV_FORMAT_INT64) {
                    reply.integer = result.u.list->values[i].u.int64;
                    reply.hasInteger = true;
                }
            }
        }
    }
    if (event.event_id == MPV_EVENT_GET_PROPERTY_REPLY && event.error >= 0) {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (property->format == MPV_FORMAT_INT64) {
            reply.integer = *static_cast<const int64_t*>(property->data);
            reply.hasInteger = true;
        } else if (property->format == MPV_FORMAT_DOUBLE) {
            reply.number = *static_cast<const double*>(property->data);
            reply.hasNumber = true;
        }
    }
    if (const auto asked = asked_.find(id); asked != asked_.end()) {
        const auto answer = std::move(asked->second);
        asked_.erase(asked);
        answer(reply);
    } else if (awaited_.erase(id)) {
        replies_[id] = reply;
    }
}

std::optional<MpvEngine::Reply> MpvEngine::Await(std::uint64_t request, const QElapsedTimer& clock,
                                                 std::chrono::milliseconds bound) {
    WaitUntil([&] { return replies_.count(request) != 0; }, clock, bound);
    const auto found = replies_.find(request);
    if (found == replies_.end()) {
        awaited_.erase(request);  // a late reply is dropped
        return std::nullopt;
    }
    const Reply reply = found->second;
    replies_.erase(found);
    return reply;
}

std::optional<MpvEngine::Reply> MpvEngine::Await(std::uint64_t request) {
    QElapsedTimer clock;
    clock.start();
    return Await(request, clock, kRequestWait);
}

std::uint64_t MpvEngine::Command(std::initializer_list<const char*> args, bool awaited) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    const std::uint64_t id = awaited ? nextRequest_++ : 0;
    if (awaited) awaited_.insert(id);
    mpv_command_async(mpv_, id, argv.data());
    return id;
}

std::uint64_t MpvEngine::SetPause(bool pause, bool awaited) {
    int flag = pause ? 1 : 0;
    const std::uint64_t id = awaited ? nextRequest_++ : 0;
    if (awaited) awaited_.insert(id);
    mpv_set_property_async(mpv_, id, "pause", MPV_FORMAT_FLAG, &flag);
    return id;
}

void MpvEngine::SetString(const char* name, const QByteArray& value) {
    const char* text = value.constData();
    mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_STRING, &text);
}

std::uint64_t MpvEngine::Get(const char* name, int format) {
    const std::uint64_t id = nextRequest_++;
    awaited_.insert(id);
    mpv_get_property_async(mpv_, id, name, mpv_format(format));
    return id;
}

void MpvEngine::Ask(const char* name, int format, std::function<void(const Reply&)> answer) {
    const std::uint64_t id = nextRequest_++;
    asked_[id] = std::move(answer);
    mpv_get_property_async(mpv_, id, name, mpv_format(format));
}

std::uint64_t MpvEngine::LoadFile(const QByteArray& target, const char* mode, const QByteArray& options) {
    HeapPages::PrepareLargeBlock();
    // Per-file options (or none) come last.
    const char* argv[] = {"loadfile", target.constData(), mode, options.isEmpty() ? nullptr : options.constData(),
                          nullptr};
    const std::uint64_t request = nextRequest_++;
    awaited_.insert(request);
    const int error = mpv_command_async(mpv_, request, argv);
    if (error < 0) awaited_.erase(request);
    const std::optional<Reply> reply = error < 0 ? std::nullopt : Await(request);
    if (!reply || reply->error < 0 || !reply->hasInteger) {
        const int code = error < 0 ? error : reply ? reply->error : MPV_ERROR_GENERIC;
        throw Exception(QStringLiteral("The media library refused to load the file: %1").arg(MpvError(code)));
    }
    return std::uint64_t(reply->integer);
}

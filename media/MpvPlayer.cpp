#include "MpvPlayer.h"

#include "Exception.h"
#include "Texts.h"
#include "VideoOutput.h"

#include <QMetaObject>
#include <QRect>

#include <mpv/client.h>

#include <clocale>
#include <cmath>

namespace {

struct Option {
    const char* name;
    const char* value;
};

// The audio outputs to try, in order.
constexpr char kAudioOutputs[] = "pipewire,pulse,alsa,null";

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
    // keeps real time, so a play lasts as long as its sound would. (The list
    // is kAudioOutputs; see UseAudioOutput for how it is narrowed.)
    {"ao", kAudioOutputs},
    // The null output simulates a device buffer of 0.2 s by default, and then
    // reports the end of the sound about 45 ms late (measured: 0.05 s gives
    // 8-20 ms, 0.03 s 3-9 ms, while 0.02 s starts to underrun on a busy
    // machine). PulseAudio itself ends 5-20 ms after the sound.
    {"ao-null-buffer", "0.03"},
    {"audio-client-name", "sorvanta"}, // the name a sound server's mixer shows
    // With gapless audio the end of a file is reported while its last
    // ~0.4 s are still in the output buffer, and the next open waits for
    // them: a play must end when its sound has ended.
    {"gapless-audio", "no"},
};

// How long Open waits for the display size after the file has loaded: libmpv
// reports it with the first decoded frame, normally within a few ms.
constexpr std::chrono::milliseconds kVideoSizeWait{500};

// How long Stop and Close wait for the core to take their request; it
// answers in well under a millisecond unless something is badly wrong, and
// then they return anyway.
constexpr std::chrono::milliseconds kRequestWait{2000};

// Wait slices while the window thread waits on libmpv: frames announced in the
// meantime are rendered between slices.
constexpr double kWaitSlice = 0.002;

// The watchdog looks at the play position this often.
constexpr std::chrono::milliseconds kWatchdogInterval{250};

// With no sound device the null output is tried first; this often the full
// list is tried again, in case a sound server has started meanwhile.
constexpr std::chrono::milliseconds kOutputRetry{30000};

QString MpvError(int error) { return QString::fromUtf8(mpv_error_string(error)); }

} // namespace

MpvPlayer::MpvPlayer() {
    // libmpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = mpv_create();
    if (!mpv_) throw Exception(QStringLiteral("The media library could not be started"));
    for (const Option& option : kOptions) {
        const int error = mpv_set_option_string(mpv_, option.name, option.value);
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
    try {
        video_ = CreateSoftwareVideoOutput(mpv_);
    } catch (...) {
        mpv_terminate_destroy(mpv_);
        throw;
    }
    outputList_ = kAudioOutputs;
    mpv_observe_property(mpv_, 0, "current-ao", MPV_FORMAT_STRING);
    mpv_set_wakeup_callback(mpv_, &MpvPlayer::OnWakeup, this);

    watchdog_.setInterval(kWatchdogInterval);
    connect(&watchdog_, &QTimer::timeout, this, &MpvPlayer::CheckProgress);
}

MpvPlayer::~MpvPlayer() {
    watchdog_.stop();
    // After this no wakeup callback runs; posted drains die with this object.
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    // The render context must go before the core.
    video_.reset();
    mpv_terminate_destroy(mpv_);
}

void MpvPlayer::OnWakeup(void* self) {
    // A libmpv thread: only post the drain, once until it has run.
    auto* player = static_cast<MpvPlayer*>(self);
    if (player->drainPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        player,
        [player] {
            player->drainPosted_ = false;
            player->DrainEvents();
        },
        Qt::QueuedConnection);
}

void MpvPlayer::DrainEvents() {
    while (true) {
        const mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) return;
        HandleEvent(*event);
    }
}

void MpvPlayer::HandleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY: {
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
        if (id != 0 && id == positionRequest_) {
            positionRequest_ = 0;
            OnPosition(reply);
        } else if (awaited_.erase(id)) {
            replies_[id] = reply;
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (std::string_view(property->name) == "current-ao" && property->format == MPV_FORMAT_STRING) {
            const char* name = *static_cast<char* const*>(property->data);
            if (name && *name) workingOutput_ = name;
        }
        break;
    }
    case MPV_EVENT_START_FILE:
        startedId_ = std::uint64_t(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
        break;
    case MPV_EVENT_FILE_LOADED:
        fileLoadedId_ = startedId_;
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        reconfigId_ = startedId_;
        ++reconfigs_;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        const auto id = std::uint64_t(end->playlist_entry_id);
        if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
            // The file was a playlist; mpv would go on to play what it lists.
            Command({"stop"});
        }
        if (opening_) openEnds_[id] = End{end->reason, end->error};
        if (id == loadedId_) loadedId_ = 0;
        if (playing_ && id == playId_) {
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                ReportEnd(NotifyReason::Successful);
            } else {
                // An error, a playlist, or a stop this player did not ask for.
                Command({"stop"});
                ReportEnd(NotifyReason::Failure);
            }
        }
        break;
    }
    default:
        break;
    }
}

template <typename Done>
bool MpvPlayer::WaitUntil(Done done, const QElapsedTimer& clock, std::chrono::milliseconds bound) {
    while (!done()) {
        const qint64 left = bound.count() - clock.elapsed();
        if (left <= 0) return false;
        const mpv_event* event = mpv_wait_event(mpv_, std::min(kWaitSlice, double(left) / 1000.0));
        if (event->event_id != MPV_EVENT_NONE) HandleEvent(*event);
        video_->Service();
    }
    return true;
}

std::uint64_t MpvPlayer::NewRequest() {
    const std::uint64_t id = nextRequest_++;
    awaited_.insert(id);
    return id;
}

std::optional<MpvPlayer::Reply> MpvPlayer::Await(std::uint64_t request, const QElapsedTimer& clock,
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

std::optional<MpvPlayer::Reply> MpvPlayer::Await(std::uint64_t request) {
    QElapsedTimer clock;
    clock.start();
    return Await(request, clock, kRequestWait);
}

std::uint64_t MpvPlayer::Command(std::initializer_list<const char*> args, bool awaited) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    const std::uint64_t id = awaited ? NewRequest() : 0;
    mpv_command_async(mpv_, id, argv.data());
    return id;
}

std::uint64_t MpvPlayer::SetPause(bool pause, bool awaited) {
    int flag = pause ? 1 : 0;
    const std::uint64_t id = awaited ? NewRequest() : 0;
    mpv_set_property_async(mpv_, id, "pause", MPV_FORMAT_FLAG, &flag);
    return id;
}

std::uint64_t MpvPlayer::GetProperty(const char* name, int format) {
    const std::uint64_t id = NewRequest();
    mpv_get_property_async(mpv_, id, name, mpv_format(format));
    return id;
}

std::uint64_t MpvPlayer::LoadFile(const QByteArray& target, const QByteArray& options) {
    // Per-file options (or none) come last.
    const char* argv[] = {"loadfile", target.constData(), "replace", options.isEmpty() ? nullptr : options.constData(),
                          nullptr};
    const std::uint64_t request = NewRequest();
    const int error = mpv_command_async(mpv_, request, argv);
    const std::optional<Reply> reply = error < 0 ? std::nullopt : Await(request);
    if (!reply || reply->error < 0 || !reply->hasInteger) {
        const int code = error < 0 ? error : reply ? reply->error : MPV_ERROR_GENERIC;
        throw Exception(QStringLiteral("The media library refused to load the file: %1").arg(MpvError(code)));
    }
    return std::uint64_t(reply->integer);
}

void MpvPlayer::Open(const QByteArray& target, const void* owner, const QByteArray& options) {
    Close();
    DrainEvents();

    QElapsedTimer clock;
    clock.start();
    UseAudioOutput();
    SetPause(true);
    opening_ = true;
    openEnds_.clear();
    try {
        loadingId_ = LoadFile(target, options);
    } catch (...) {
        opening_ = false;
        throw;
    }
    auto ended = [this] { return openEnds_.count(loadingId_) != 0; };
    const bool ready = WaitUntil([&] { return fileLoadedId_ == loadingId_ || ended(); }, clock, openTimeout_);

    if (!ready || ended()) {
        const End end = ready ? openEnds_[loadingId_] : End{};
        loadingId_ = 0;
        opening_ = false;
        // Cancels a load still in progress (a FIFO blocks until then) and
        // clears anything a playlist would have queued.
        Await(Command({"stop"}, true));
        if (!ready) {
            throw Exception(QStringLiteral("The file did not open within %1 s").arg(openTimeout_.count() / 1000.0));
        }
        if (end.reason == MPV_END_FILE_REASON_REDIRECT) {
            throw Exception(QStringLiteral("The file is a playlist or a reference to other files"));
        }
        if (end.reason == MPV_END_FILE_REASON_ERROR) {
            throw Exception(QStringLiteral("The file cannot be played: %1").arg(MpvError(end.error)));
        }
        throw Exception(QStringLiteral("The file could not be opened"));
    }

    loadedId_ = loadingId_;
    ReadVideoFacts(clock);
    loadingId_ = 0;
    opening_ = false;
    openEnds_.clear();

    open_ = true;
    owner_ = owner;
    target_ = target;
    options_ = options;
    fresh_ = true;
    video_->SetShown(hasVideo_);
}

void MpvPlayer::ReadVideoFacts(const QElapsedTimer& clock) {
    hasVideo_ = false;
    naturalSize_ = QSize();
    // A selected video track; cover art is never selected (audio-display=no).
    const std::optional<Reply> track = Await(GetProperty("vid", MPV_FORMAT_INT64));
    if (!track || !track->hasInteger || track->integer <= 0) return;

    auto sizeOf = [this](const char* width, const char* height) {
        const std::uint64_t w = GetProperty(width, MPV_FORMAT_INT64);
        const std::uint64_t h = GetProperty(height, MPV_FORMAT_INT64);
        const std::optional<Reply> wr = Await(w);
        const std::optional<Reply> hr = Await(h);
        if (!wr || !hr || !wr->hasInteger || !hr->hasInteger || wr->integer <= 0 || hr->integer <= 0) return QSize();
        return QSize(int(wr->integer), int(hr->integer));
    };
    // The display size (pixel aspect applied) comes with the first decoded
    // frame, announced by VIDEO_RECONFIG a few ms after the file has loaded.
    const std::chrono::milliseconds bound(clock.elapsed() + kVideoSizeWait.count());
    auto ended = [this] { return openEnds_.count(loadingId_) != 0; };
    QSize size;
    unsigned seen = 0;
    while (!ended()) {
        const bool reconfigured = WaitUntil(
            [&] { return ended() || (reconfigs_ != seen && reconfigId_ == loadingId_); }, clock, bound);
        if (!reconfigured || ended()) break;
        seen = reconfigs_;
        size = sizeOf("dwidth", "dheight");
        if (!size.isEmpty()) break;
    }
    // No frame in time: the coded size is the best there is.
    if (size.isEmpty()) size = sizeOf("width", "height");
    hasVideo_ = !size.isEmpty();
    naturalSize_ = size;
}

void MpvPlayer::Play() {
    if (!open_) throw EMediaNotOpen(Texts::MediaNotOpen());
    DrainEvents();
    ++playGeneration_;
    playing_ = false;
    if (fresh_ && loadedId_ != 0) {
        // Loaded paused at its start by Open: just let it run.
        playId_ = loadedId_;
        SetPause(false);
    } else {
        // A later play: load the file again, running from its start.
        UseAudioOutput();
        loadedId_ = playId_ = LoadFile(target_, options_.isEmpty() ? QByteArray("pause=no") : options_ + ",pause=no");
    }
    fresh_ = false;
    playing_ = true;
    lastPosition_.reset();
    positionRequest_ = 0;
    sinceProgress_.start();
    watchdog_.start();
}

void MpvPlayer::Stop() {
    if (!open_) return;
    ++playGeneration_;
    playing_ = false;
    watchdog_.stop();
    fresh_ = false;
    Await(SetPause(true, true));
}

void MpvPlayer::Close() {
    if (!open_) return;
    ++playGeneration_;
    playing_ = false;
    watchdog_.stop();
    open_ = false;
    owner_ = nullptr;
    loadedId_ = 0;
    hasVideo_ = false;
    naturalSize_ = QSize();
    video_->SetShown(false);
    // Unloads the file; its end event (if any comes) matches no entry of ours.
    Await(Command({"stop"}, true));
}

// Every file opens the audio output anew (gapless audio is off), and trying
// outputs that are not there costs several ms per file (ALSA also prints its
// complaints each time). So the output that worked last is tried first, the
// full list after it as the fallback. When that is the null output (no sound
// device at all), the full list is tried again now and then, so a sound
// server that starts later is found. Applied between files only: a change of
// the list while a file plays would reopen its output.
void MpvPlayer::UseAudioOutput() {
    QByteArray wanted = kAudioOutputs;
    if (!workingOutput_.isEmpty()) {
        wanted = workingOutput_;
        for (const QByteArray& name : QByteArray(kAudioOutputs).split(',')) {
            if (name != workingOutput_) wanted += ',' + name;
        }
    }
    const bool nullFirst = wanted.startsWith("null,");
    if (nullFirst && outputList_.startsWith("null,") && sinceNullFirst_.elapsed() >= kOutputRetry.count()) {
        // Time to look for a real output again.
        wanted = kAudioOutputs;
        workingOutput_.clear();
    }
    if (wanted == outputList_) return;
    outputList_ = wanted;
    if (outputList_.startsWith("null,")) sinceNullFirst_.start();
    const char* value = outputList_.constData();
    mpv_set_property_async(mpv_, 0, "ao", MPV_FORMAT_STRING, &value);
}

void MpvPlayer::SetDisplay(QWidget* panel) { video_->SetPanel(panel); }

void MpvPlayer::SetDisplayRect(const QRect& area) { video_->SetArea(area); }

void MpvPlayer::ReportEnd(NotifyReason reason) {
    playing_ = false;
    watchdog_.stop();
    QMetaObject::invokeMethod(
        this,
        [this, generation = playGeneration_, reason] {
            // Stop, Close, Open or a new Play since then: that play is over.
            if (generation == playGeneration_ && ended) ended(reason);
        },
        Qt::QueuedConnection);
}

// The no-progress watchdog. A play of a local file moves its position every
// frame; one that has not moved for the stall bound (10 s: far beyond any
// decoder start or a slow disk, yet short enough that a run soon moves on)
// has hung: an audio output that stopped consuming, a file that blocks on
// reading, a load that never finishes. It ends as a failure.
void MpvPlayer::CheckProgress() {
    if (!playing_) {
        watchdog_.stop();
        return;
    }
    // The position is asked for, never waited for: the reply is judged when
    // it comes (OnPosition). One query at a time.
    if (positionRequest_ != 0) return;
    positionRequest_ = nextRequest_++;
    mpv_get_property_async(mpv_, positionRequest_, "time-pos", MPV_FORMAT_DOUBLE);
}

void MpvPlayer::OnPosition(const Reply& reply) {
    if (!playing_) return;
    std::optional<double> now;
    if (reply.hasNumber && std::isfinite(reply.number)) now = reply.number;
    if (now != lastPosition_) {
        lastPosition_ = now;
        sinceProgress_.start();
        return;
    }
    if (sinceProgress_.elapsed() < stallTimeout_.count()) return;
    Command({"stop"});
    loadedId_ = 0;
    ReportEnd(NotifyReason::Failure);
}

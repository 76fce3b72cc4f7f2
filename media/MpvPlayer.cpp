#include "MpvPlayer.h"

#include "AudioOutputPolicy.h"
#include "Exception.h"
#include "MpvEngine.h"
#include "StallWatchdog.h"
#include "Texts.h"
#include "VideoOutput.h"

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// How long Open waits for the display size after the file has loaded: libmpv
// reports it with the first decoded frame, normally within a few ms.
constexpr std::chrono::milliseconds kVideoSizeWait{500};

// While a join approaches, the following file's audio position is read at
// most this far apart (and whether it is still wanted asked as often).
constexpr int kJoinPollMs = 20;
// A join that has not come this long after the running file was decoded
// to its end (the following file has no audio after all, or its load
// blocks) ends the running play: the output holds well under a second.
constexpr int kJoinBoundMs = 1500;
// How long before its end a play asks for the file that follows it: enough
// to load that file before the running one has been decoded to its end
// (the output holds up to half a second), with a watchdog tick to spare.
constexpr double kNearEndSeconds = 2.0;
// When Warm settles the list of outputs if no output has reported by then.
constexpr int kWarmBoundMs = 3000;

QString MpvError(int error) { return QString::fromUtf8(mpv_error_string(error)); }

// A second of silence that libmpv reads from memory, as a WAV
// in the output's own format. Queued behind a play that nothing follows, it
// ends that play exactly like a join does: when its first sample is heard,
// the play's sound has ended. (Left to libmpv, the end of the last file is
// known only once libmpv's own buffer has emptied, while the sound server
// still holds tens of ms of it.)
constexpr char kSilenceProtocol[] = "sorvanta-silence";
const QByteArray kSilenceUrl = QByteArrayLiteral("sorvanta-silence://");
const QByteArray kSilenceOptions = QByteArrayLiteral("demuxer-lavf-format=wav,demuxer-lavf-probe-info=nostreams");

const QByteArray& SilenceWav() {
    static const QByteArray wav = [] {
        constexpr std::uint32_t kRate = 44100, kFrames = kRate, kFrameBytes = 4;
        constexpr std::uint32_t kData = kFrames * kFrameBytes;
        auto le = [](QByteArray& out, std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
        };
        QByteArray out = "RIFF";
        le(out, 36 + kData, 4);
        out += "WAVEfmt ";
        le(out, 16, 4);
        le(out, 1, 2);  // PCM
        le(out, 2, 2);  // stereo
        le(out, kRate, 4);
        le(out, kRate * kFrameBytes, 4);
        le(out, kFrameBytes, 2);
        le(out, 16, 2);
        out += "data";
        le(out, kData, 4);
        out += QByteArray(int(kData), '\0');
        return out;
    }();
    return wav;
}

struct SilenceReader {
    std::int64_t position = 0;
};

// libmpv threads; they touch nothing but the reader and the constant data.
int OpenSilence(void*, char*, mpv_stream_cb_info* info) {
    info->cookie = new SilenceReader;
    info->read_fn = [](void* cookie, char* buffer, std::uint64_t bytes) -> std::int64_t {
        auto* reader = static_cast<SilenceReader*>(cookie);
        const QByteArray& wav = SilenceWav();
        const std::int64_t n = std::min<std::int64_t>(std::int64_t(bytes), wav.size() - reader->position);
        if (n <= 0) return 0;
        std::memcpy(buffer, wav.constData() + reader->position, std::size_t(n));
        reader->position += n;
        return n;
    };
    info->seek_fn = [](void* cookie, std::int64_t offset) -> std::int64_t {
        if (offset < 0 || offset > SilenceWav().size()) return MPV_ERROR_GENERIC;
        static_cast<SilenceReader*>(cookie)->position = offset;
        return offset;
    };
    info->size_fn = [](void*) -> std::int64_t { return SilenceWav().size(); };
    info->close_fn = [](void* cookie) { delete static_cast<SilenceReader*>(cookie); };
    return 0;
}

} // namespace

MpvPlayer::MpvPlayer() : engine_(std::make_unique<MpvEngine>()) {
    video_ = CreateSoftwareVideoOutput(engine_->Handle());
    outputs_ = std::make_unique<AudioOutputPolicy>();
    watchdog_ = std::make_unique<StallWatchdog>(
        [this] {
            CheckFollowing();
            engine_->Ask("time-pos", MPV_FORMAT_DOUBLE, [this](const MpvEngine::Reply& reply) {
                std::optional<double> now;
                if (reply.hasNumber && std::isfinite(reply.number)) now = reply.number;
                if (now && duration_ && *duration_ - *now <= kNearEndSeconds) SignalNearEnd();
                watchdog_->Position(now);
            });
        },
        [this] { OnStall(); });
    engine_->serve = [this] { video_->Service(); };
    engine_->onEvent = [this](const mpv_event& event) { OnEvent(event); };
    mpv_observe_property(engine_->Handle(), 0, "current-ao", MPV_FORMAT_STRING);
    SilenceWav();  // made here, never first on a libmpv thread
    const int error = mpv_stream_cb_add_ro(engine_->Handle(), kSilenceProtocol, nullptr, &OpenSilence);
    if (error < 0) throw Exception(QStringLiteral("The media library refused a stream: %1").arg(MpvError(error)));
}

MpvPlayer::~MpvPlayer() {
    watchdog_->Stop();
    engine_->onEvent = nullptr;
    engine_->serve = nullptr;
    // The render context must go before the core.
    video_.reset();
    engine_.reset();
}

mpv_handle* MpvPlayer::Handle() const { return engine_->Handle(); }

void MpvPlayer::SetStallTimeout(std::chrono::milliseconds timeout) { watchdog_->SetTimeout(timeout); }

void MpvPlayer::OnEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (std::string_view(property->name) == "current-ao" && property->format == MPV_FORMAT_STRING) {
            const char* name = *static_cast<char* const*>(property->data);
            if (name) outputs_->Working(name);
            if (name && *name) EndWarm();  // the output is open: warm enough
        }
        break;
    }
    case MPV_EVENT_START_FILE:
        startedId_ = std::uint64_t(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
        if (next_.id != 0 && startedId_ == next_.id) next_.started = true;
        if (droppedId_ != 0 && startedId_ == droppedId_) {
            // Removed too late: libmpv had moved on to it already. Stop it
            // before it sounds; the running play then ends as the core goes
            // idle (its decoding has ended, or libmpv would not be here).
            droppedId_ = 0;
            Halt();
        }
        break;
    case MPV_EVENT_FILE_LOADED:
        fileLoadedId_ = startedId_;
        if (next_.id != 0 && fileLoadedId_ == next_.id) next_.loaded = true;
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
            engine_->Command({"stop"});
        }
        if (opening_) openEnds_[id] = End{end->reason, end->error};
        if (id == loadedId_) loadedId_ = 0;
        OnEndFile(id, end->reason);
        break;
    }
    case MPV_EVENT_IDLE:
        // The core has nothing left to play, and its output has drained.
        if (next_.id != 0 && next_.decodedToEnd) next_.drained = true;
        if (decodedToEnd_) drained_ = true;
        if (playId_ != 0 && (tail_ == Tail::Idle || (tail_ == Tail::Join && (next_.failed || !next_.started)))) {
            // A following file that never started will not: it is dropped.
            if (!next_.started) next_ = Following{};
            ReportEnd(NotifyReason::Successful);
        }
        break;
    default:
        break;
    }
}

// The one test of whether an engine end belongs to the running play (or to
// the file queued behind it).
void MpvPlayer::OnEndFile(std::uint64_t id, int reason) {
    if (next_.id != 0 && id == next_.id) {
        if (reason == MPV_END_FILE_REASON_EOF)
            next_.decodedToEnd = true;
        else
            next_.failed = true;  // it fails again when its owner opens it, with the message
    }
    if (playId_ == 0 || id != playId_) return;
    if (reason != MPV_END_FILE_REASON_EOF) {
        // An error, a playlist, or a stop this player did not ask for.
        Halt();
        ReportEnd(NotifyReason::Failure);
        return;
    }
    // Decoded to the end; its last fraction of a second is still to be heard.
    if (next_.id != 0 && !next_.failed) {
        tail_ = Tail::Join;
        joinSeen_.reset();
        QTimer::singleShot(kJoinBoundMs, this, [this, joining = next_.id] {
            if (joining != next_.id || tail_ != Tail::Join || playId_ == 0) return;
            Halt();  // also cancels a load that blocks
            ReportEnd(NotifyReason::Successful);
        });
        AwaitJoin();
    } else {
        tail_ = Tail::Idle;
    }
}

void MpvPlayer::Open(EngineSource source, const void* owner) {
    Close();
    if (next_.id != 0) Halt();  // a following file nobody took over
    engine_->Drain();

    QElapsedTimer clock;
    clock.start();
    UseAudioOutput();
    engine_->SetPause(true);
    opening_ = true;
    openEnds_.clear();
    try {
        loadingId_ = engine_->LoadFile(source.target, "replace", source.options);
    } catch (...) {
        opening_ = false;
        throw;
    }
    auto ended = [this] { return openEnds_.count(loadingId_) != 0; };
    const bool ready = engine_->WaitUntil([&] { return fileLoadedId_ == loadingId_ || ended(); }, clock, openTimeout_);

    if (!ready || ended()) {
        const End end = ready ? openEnds_[loadingId_] : End{};
        loadingId_ = 0;
        opening_ = false;
        // Cancels a load still in progress (a FIFO blocks until then) and
        // clears anything a playlist would have queued.
        Halt();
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
    source_ = std::move(source);
    fresh_ = true;
    video_->SetShown(hasVideo_);
}

void MpvPlayer::ReadVideoFacts(const QElapsedTimer& clock) {
    hasVideo_ = false;
    naturalSize_ = QSize();
    // A selected video track; cover art is never selected (audio-display=no).
    const std::optional<MpvEngine::Reply> track = engine_->Await(engine_->Get("vid", MPV_FORMAT_INT64));
    if (!track || !track->hasInteger || track->integer <= 0) return;

    auto sizeOf = [this](const char* width, const char* height) {
        const std::uint64_t w = engine_->Get(width, MPV_FORMAT_INT64);
        const std::uint64_t h = engine_->Get(height, MPV_FORMAT_INT64);
        const std::optional<MpvEngine::Reply> wr = engine_->Await(w);
        const std::optional<MpvEngine::Reply> hr = engine_->Await(h);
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
        const bool reconfigured = engine_->WaitUntil(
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
    engine_->Drain();
    playId_ = 0;
    tail_ = Tail::None;
    if (takenOver_) {
        // Playing since the previous file's sound ended: arm its end.
        takenOver_ = false;
        playId_ = takenId_;
        watchdog_->Start();
        WatchForNearEnd();
        if (drained_) {
            // A file so short it was over before its owner came back.
            QTimer::singleShot(0, this, [this, play = playId_] {
                if (playId_ == play && play != 0) ReportEnd(NotifyReason::Successful);
            });
        } else if (decodedToEnd_) {
            tail_ = Tail::Idle;
        }
        decodedToEnd_ = drained_ = false;
        return;
    }
    if (fresh_ && loadedId_ != 0) {
        // Loaded paused at its start by Open: just let it run.
        playId_ = loadedId_;
        engine_->SetPause(false);
    } else {
        // A later play: load the file again, running from its start.
        UseAudioOutput();
        const QByteArray& options = source_.options;
        loadedId_ = playId_ = engine_->LoadFile(source_.target, "replace",
                                                options.isEmpty() ? QByteArray("pause=no") : options + ",pause=no");
    }
    fresh_ = false;
    watchdog_->Start();
    WatchForNearEnd();
}

void MpvPlayer::Stop() {
    if (!open_) return;
    playId_ = 0;
    tail_ = Tail::None;
    watchdog_->Stop();
    fresh_ = false;
    takenOver_ = false;
    // Unloaded, so a later Play starts it anew and the output keeps nothing
    // of it.
    Halt();
}

void MpvPlayer::Close() {
    if (!open_) return;
    playId_ = 0;
    tail_ = Tail::None;
    takenOver_ = false;
    watchdog_->Stop();
    open_ = false;
    owner_ = nullptr;
    source_ = EngineSource{};
    loadedId_ = 0;
    hasVideo_ = false;
    naturalSize_ = QSize();
    video_->SetShown(false);
    Halt();
}

// Stops the core and empties its playlist: the open file is unloaded (its
// end event, if any comes, matches no play of ours) and a following file is
// dropped. Paused first: a file stopped while playing would otherwise have
// its buffered sound drained to the speakers before the core goes idle.
void MpvPlayer::Halt() {
    engine_->SetPause(true);
    engine_->Await(engine_->Command({"stop"}, true));
    next_ = Following{};
    droppedId_ = 0;
    loadedId_ = 0;
    decodedToEnd_ = drained_ = false;
}

bool MpvPlayer::Append(EngineSource source, const void* owner, const QString& name,
                       std::function<bool()> stillWanted) {
    // A picture is shown and sized by the window before it plays, and libmpv
    // joins nothing to a file with video: those entries open anew.
    if (!open_ || playId_ == 0 || tail_ != Tail::None || next_.id != 0 || hasVideo_) return false;
    const std::uint64_t id = engine_->LoadFile(source.target, "append", source.options);
    next_ = Following{};
    next_.id = id;
    next_.owner = owner;
    next_.name = name;
    next_.source = std::move(source);
    next_.stillWanted = std::move(stillWanted);
    return true;
}

bool MpvPlayer::AppendSilence() {
    return Append(EngineSource{kSilenceUrl, kSilenceOptions, {}}, nullptr, QString(), {});
}

void MpvPlayer::Warm() {
    if (warmed_ || open_) return;
    warmed_ = true;
    UseAudioOutput();
    engine_->SetPause(true);
    try {
        warmId_ = engine_->LoadFile(kSilenceUrl, "replace", kSilenceOptions);
    } catch (const Exception&) {
        return;  // the first Open meets the same trouble and reports it
    }
    QTimer::singleShot(kWarmBoundMs, this, [this] { EndWarm(); });
}

void MpvPlayer::EndWarm() {
    const std::uint64_t id = std::exchange(warmId_, 0);
    // The silence stays loaded, paused: libmpv keeps its sound output open
    // from one file to the next (gapless audio), so the first file opened
    // replaces it and plays into an output that is already there. The list
    // of outputs is settled now, with the one that worked first: a change
    // at the first Open would make libmpv reopen the output.
    if (id != 0 && !open_ && loadingId_ == 0 && startedId_ == id) UseAudioOutput();
}

bool MpvPlayer::TakeOver(const void* owner, const QString& name) {
    // A file still loading is not taken: its owner opens it anew, with the
    // bounded wait of Open (a load that blocks would have no bound here).
    if (next_.id == 0 || !next_.loaded || next_.failed || playId_ != 0 || !owner || next_.owner != owner ||
        next_.name != name)
        return false;
    open_ = true;
    owner_ = owner;
    source_ = std::move(next_.source);
    takenId_ = next_.id;
    loadedId_ = next_.decodedToEnd ? 0 : next_.id;
    decodedToEnd_ = next_.decodedToEnd;
    drained_ = next_.drained;
    hasVideo_ = false;
    naturalSize_ = QSize();
    fresh_ = false;
    takenOver_ = true;
    next_ = Following{};
    video_->SetShown(false);
    return true;
}

// Asked at every watchdog tick and while a join approaches: a following file
// that is no longer wanted (the list changed under the run) must never be
// heard.
void MpvPlayer::CheckFollowing() {
    if (next_.id == 0 || !next_.stillWanted || next_.stillWanted()) return;
    if (!next_.started) {
        // Not in the output yet: removing it from the playlist is enough.
        droppedId_ = next_.id;
        next_ = Following{};
        engine_->Command({"playlist-clear"});
        if (tail_ == Tail::Join) tail_ = Tail::Idle;
        return;
    }
    // Decoded into the output behind the running file: only a stop keeps it
    // from being heard, and it takes the running file's last moment with it.
    const bool running = playId_ != 0;
    Halt();
    if (running) ReportEnd(NotifyReason::Successful);
}

// The running file has been decoded to its end and the following file is
// decoding behind it: the running play ends when the following file's first
// sample is heard, that is when its audio position reaches 0.
void MpvPlayer::AwaitJoin() {
    if (tail_ != Tail::Join || playId_ == 0 || next_.failed) return;
    CheckFollowing();
    if (tail_ != Tail::Join || playId_ == 0) return;
    engine_->Ask("audio-pts", MPV_FORMAT_DOUBLE, [this, joining = next_.id](const MpvEngine::Reply& reply) {
        if (joining != next_.id || tail_ != Tail::Join) return;
        OnJoinPosition(reply.number, reply.error >= 0 && reply.hasNumber && std::isfinite(reply.number));
    });
}

void MpvPlayer::OnJoinPosition(double seconds, bool known) {
    if (known) {
        joinSeen_ = seconds;
        joinSeenAt_.start();
    } else if (joinSeen_) {
        // The following file was decoded to its end before it was heard (a
        // file shorter than the output's latency): its position is gone, and
        // the last one seen tells when its first sample is due.
        seconds = *joinSeen_ + double(joinSeenAt_.nsecsElapsed()) / 1e9;
        known = true;
    }
    if (known && seconds >= -0.0005) {
        ReportEnd(NotifyReason::Successful);
        return;
    }
    const int wait = known ? std::clamp(int(-seconds * 1000.0), 1, kJoinPollMs) : 2;
    QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, joining = next_.id] {
        if (joining == next_.id) AwaitJoin();
    });
}

void MpvPlayer::UseAudioOutput() {
    if (const auto list = outputs_->ListForNextFile()) engine_->SetString("ao", *list);
}

void MpvPlayer::SetDisplay(QWidget* panel) { video_->SetPanel(panel); }

void MpvPlayer::SetDisplayRect(const QRect& area) { video_->SetArea(area); }

// Called when a play starts: the following file is asked for near the end,
// or at once when the play is short or its length unknown.
void MpvPlayer::WatchForNearEnd() {
    nearEndSent_ = false;
    duration_.reset();
    engine_->Ask("duration", MPV_FORMAT_DOUBLE, [this, play = playId_](const MpvEngine::Reply& reply) {
        if (play != playId_ || play == 0) return;
        if (reply.error >= 0 && reply.hasNumber && std::isfinite(reply.number) && reply.number > kNearEndSeconds)
            duration_ = reply.number;
        else
            SignalNearEnd();
    });
}

void MpvPlayer::SignalNearEnd() {
    if (nearEndSent_ || playId_ == 0) return;
    nearEndSent_ = true;
    if (nearEnd) nearEnd();
}

void MpvPlayer::ReportEnd(NotifyReason reason) {
    playId_ = 0;
    tail_ = Tail::None;
    watchdog_->Stop();
    if (ended) ended(reason);
}

void MpvPlayer::OnStall() {
    if (playId_ == 0) return;
    Halt();
    ReportEnd(NotifyReason::Failure);
}

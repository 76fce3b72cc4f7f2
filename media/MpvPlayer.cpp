#include "MpvPlayer.h"

#include "AudioOutputPolicy.h"
#include "Exception.h"
#include "HeapPages.h"
#include "MpvEngine.h"
#include "StallWatchdog.h"
#include "Texts.h"
#include "VideoOutput.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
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

// The play logic's trace: the engine's events by playlist entry and what
// each did to the running play. Off unless asked for, with
// QT_LOGGING_RULES="sorvanta.media.debug=true".
Q_LOGGING_CATEGORY(lcMedia, "sorvanta.media", QtWarningMsg)

namespace {

// How long Open waits for the display size after the file has loaded: libmpv
// reports it with the first decoded frame, normally within a few ms.
constexpr std::chrono::milliseconds kVideoSizeWait{500};
// The same for a queued file taken over at its join: its first frame has
// normally been decoded before its sound is heard; the window is sized at
// the join, so without a frame by then the coded size serves.
constexpr std::chrono::milliseconds kJoinVideoSizeWait{40};

// While a queued file is being decoded, its audio position is read this far
// apart: each reading tells when its first sample is heard.
constexpr int kStartPollMs = 20;
// While a join approaches, whether the following file is still wanted is
// asked at most this far apart, and last just before it is heard.
constexpr int kJoinPollMs = 20;
// A join that has not come this long after the running file was decoded
// to its end (the following file has no audio after all, or its load
// blocks) ends the running play: the output holds well under a second.
constexpr int kJoinBoundMs = 1500;
// How long before its end a play asks for the file that follows it: enough
// to load that file before the running one has been decoded to its end
// (the output holds up to half a second), with a watchdog tick to spare.
// A shorter file asks at once.
constexpr double kNearEndSeconds = 2.0;
// How long libmpv is held after a file's end while the owner is asked what
// follows: the owner answers within a few ms; the output holds far more.
constexpr int kHoldBoundMs = 150;
// A short first file is held paused until this much sound (its own and
// that of the files loaded after it) is ready: a first load can take tens
// of ms, more than a tiny file lasts, and libmpv decodes no further than
// 0.2 s ahead while paused. Bounded, in case the files load slowly.
constexpr double kQuickStartSeconds = 0.15;
constexpr int kStartBoundMs = 300;
// The hook that holds libmpv between a file's end and its choice of the
// next playlist entry.
constexpr char kAfterEndHook[] = "on_after_end_file";
// A following file that is no longer wanted but is already being decoded
// into the output is stopped this long before its first sample would be
// heard (or up to a check's period less): the stop takes some ms to reach
// the sound server, and a timer may fire late. At 2 ms, 5 ms of the dropped
// file were heard once.
constexpr int kDropLeadMs = 40;
// The hook libmpv runs when it could not open a file, before it gives up on
// it (and flushes its output); told apart from the one above by its tag.
constexpr char kLoadFailHook[] = "on_load_fail";
constexpr std::uint64_t kLoadFailHookTag = 1;
// When Warm settles the list of outputs if no output has reported by then.
constexpr int kWarmBoundMs = 3000;
// How long after a file's load the heap's free pages go back: after its
// first sound (which reuses what was freed while the file opened); and how
// much longer than that, at least, the file plays before its follower is
// asked for.
constexpr int kTrimAfterLoadMs = 500;
constexpr double kTrimLeadSeconds = 1.5;

QString MpvError(int error) { return QString::fromUtf8(mpv_error_string(error)); }

// A second of silence that libmpv reads from memory, as a WAV
// in the output's own format. Queued behind a play that nothing follows, it
// ends that play exactly like a join does: when its first sample is heard,
// the play's sound has ended. (Left to libmpv, the end of the last file is
// known only once libmpv's own buffer has emptied, while the sound server
// still holds tens of ms of it.)
constexpr char kSilenceProtocol[] = "sorvanta-silence";
const QByteArray kSilenceUrl = QByteArrayLiteral("sorvanta-silence://");
// The warm-up loads the silence as a file is opened: its format found by
// probing. The first probe of a process touches every demuxer's probe code
// (about 30 ms on a small machine), which the first click then need not do.
const QByteArray kWarmOptions = QByteArrayLiteral("demuxer-lavf-probe-info=nostreams");
// Elsewhere it is known to be a WAV file.
const QByteArray kSilenceOptions = QByteArrayLiteral("demuxer-lavf-format=wav,") + kWarmOptions;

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
    clock_.start();
    joinTimer_.setSingleShot(true);
    joinTimer_.setTimerType(Qt::PreciseTimer);
    connect(&joinTimer_, &QTimer::timeout, this, [this] {
        if (playId_ != 0 && tail_ == Tail::Join) ReportEnd(NotifyReason::Successful);
    });
    checkTimer_.setSingleShot(true);
    checkTimer_.setTimerType(Qt::PreciseTimer);
    connect(&checkTimer_, &QTimer::timeout, this, [this] {
        CheckFollowing();
        ScheduleJoin();
    });
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, [this] { ContinueHook(); });
    video_ = CreateSoftwareVideoOutput(engine_->Handle());
    outputs_ = std::make_unique<AudioOutputPolicy>();
    watchdog_ = std::make_unique<StallWatchdog>(
        [this] {
            CheckFollowing();
            engine_->Ask("time-pos", MPV_FORMAT_DOUBLE, [this](const MpvEngine::Reply& reply) {
                std::optional<double> now;
                if (reply.hasNumber && std::isfinite(reply.number)) now = reply.number;
                if (now && duration_ && queue_.empty() && *duration_ - *now <= kNearEndSeconds) SignalNearEnd();
                watchdog_->Position(now);
            });
        },
        [this] { OnStall(); });
    engine_->serve = [this] { video_->Service(); };
    engine_->onEvent = [this](const mpv_event& event) { OnEvent(event); };
    mpv_observe_property(engine_->Handle(), 0, "current-ao", MPV_FORMAT_STRING);
    mpv_hook_add(engine_->Handle(), 0, kAfterEndHook, 0);
    mpv_hook_add(engine_->Handle(), kLoadFailHookTag, kLoadFailHook, 0);
    SilenceWav();  // made here, never first on a libmpv thread
    const int error = mpv_stream_cb_add_ro(engine_->Handle(), kSilenceProtocol, nullptr, &OpenSilence);
    if (error < 0) throw Exception(QStringLiteral("The media library refused a stream: %1").arg(MpvError(error)));
}

MpvPlayer::~MpvPlayer() {
    watchdog_->Stop();
    ContinueHook();  // libmpv would wait for it forever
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
        qCDebug(lcMedia) << "start" << startedId_ << "play" << playId_ << "queued" << queue_.size();
        if (Following* link = Find(startedId_)) {
            link->started = true;
            // The earlier file's picture stays until this one is taken over.
            video_->SetHeld(true);
            // The entry before it has ended and is played: keep libmpv's
            // playlist to what is still to come.
            engine_->Command({"playlist-remove", "0"});
        }
        if (droppedId_ != 0 && startedId_ == droppedId_) {
            // Removed too late: libmpv had moved on to it already. Stop it
            // before it sounds; the running play then ends as the core goes
            // idle (its decoding has ended, or libmpv would not be here).
            droppedId_ = 0;
            Halt();
        }
        break;
    case MPV_EVENT_FILE_LOADED: {
        fileLoadedId_ = startedId_;
        qCDebug(lcMedia) << "loaded" << fileLoadedId_;
        Following* link = Find(fileLoadedId_);
        if (link) {
            link->loaded = true;
            AskStart();
        }
        engine_->Ask("duration", MPV_FORMAT_DOUBLE,
                     [this, id = fileLoadedId_, followed = link != nullptr](const MpvEngine::Reply& reply) {
            const bool known = reply.error >= 0 && reply.hasNumber && std::isfinite(reply.number);
            if (followed) {
                if (known && startHeld_ && startedId_ == id) {
                    heldAhead_ += reply.number;
                    if (heldAhead_ >= kQuickStartSeconds) ReleaseStart();
                }
                // The last queued file: a short one asks for its follower now.
                if (id == FrontierId() && (!known || reply.number <= kNearEndSeconds)) AskFollower();
            }
            // The format is found: libmpv has freed its 10 MiB buffer, but
            // what libmpv allocates meanwhile settles inside it, so that the
            // next open's buffer would not fit there and take 10 MiB more. A
            // file that plays on well before its follower is opened hands the
            // free pages back meanwhile. (Trimming holds the heap's lock for
            // 0.5-3 ms: near a join, or in a run of short files, that slowed
            // the joins.)
            if (known && reply.number > kNearEndSeconds + kTrimLeadSeconds)
                QTimer::singleShot(kTrimAfterLoadMs, this, [] { HeapPages::GiveBack(); });
        });
        break;
    }
    case MPV_EVENT_HOOK: {
        const std::uint64_t hook = static_cast<const mpv_event_hook*>(event.data)->id;
        if (event.reply_userdata == kLoadFailHookTag)
            OnLoadFail(hook);
        else
            OnHook(hook);
        break;
    }
    case MPV_EVENT_VIDEO_RECONFIG:
        reconfigId_ = startedId_;
        ++reconfigs_;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        const auto id = std::uint64_t(end->playlist_entry_id);
        qCDebug(lcMedia) << "end" << id << "reason" << end->reason << "error" << end->error << "play" << playId_;
        if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
            // The file was a playlist; mpv would go on to play what it lists.
            engine_->Command({"stop"});
        }
        if (opening_) openEnds_[id] = End{end->reason, end->error};
        endedId_ = id;
        // A file that loaded but had no samples at all (a WAV of a header
        // only) has simply ended.
        const bool empty = end->reason == MPV_END_FILE_REASON_ERROR && end->error == MPV_ERROR_NOTHING_TO_PLAY &&
                           fileLoadedId_ == id;
        if (id == loadedId_) loadedId_ = 0;
        OnEndFile(id, empty ? int(MPV_END_FILE_REASON_EOF) : end->reason);
        break;
    }
    case MPV_EVENT_IDLE:
        qCDebug(lcMedia) << "idle; play" << playId_ << "tail" << int(tail_);
        // The core has nothing left to play, and its output has drained:
        // every sound decoded has been heard. Files queued that never
        // started will not.
        for (Following& link : queue_) link.drained = link.decodedToEnd;
        while (!queue_.empty() && !queue_.back().started) queue_.pop_back();
        closed_ = true;
        if (decodedToEnd_) drained_ = true;
        if (playId_ != 0 && tail_ != Tail::None) ReportEnd(NotifyReason::Successful);
        break;
    default:
        break;
    }
}

// The one test of whether an engine end belongs to the running play (or to
// the file queued behind it).
void MpvPlayer::OnEndFile(std::uint64_t id, int reason) {
    if (Following* link = Find(id)) {
        // One that fails fails again when its owner opens it, with the message.
        if (reason == MPV_END_FILE_REASON_EOF || (reason == MPV_END_FILE_REASON_ERROR && link->loaded))
            link->decodedToEnd = true;
        else
            link->failed = true;
        if (link->failed) ReleaseStart();
        ScheduleJoin();
    }
    if (takenOver_ && id == takenId_ && reason == MPV_END_FILE_REASON_EOF) decodedToEnd_ = true;
    if (playId_ == 0 || id != playId_) return;
    if (reason != MPV_END_FILE_REASON_EOF) {
        // An error, a playlist, or a stop this player did not ask for.
        Halt();
        ReportEnd(NotifyReason::Failure);
        return;
    }
    // Decoded to the end; its last fraction of a second is still to be heard.
    EndDecoding();
}

// The running play has been decoded to its end: it ends when the file
// queued behind it is heard, or when the core has drained its output.
void MpvPlayer::EndDecoding() {
    qCDebug(lcMedia) << "decoded to the end:" << playId_ << "queued" << queue_.size();
    if (queue_.empty() || queue_.front().failed) {
        tail_ = Tail::Idle;
        return;
    }
    tail_ = Tail::Join;
    ArmJoinBound();
    ScheduleJoin();
}

// A join that does not come within the bound ends the running play. A
// pause stops the clock: the bound counts again from the resume.
void MpvPlayer::ArmJoinBound() {
    QTimer::singleShot(kJoinBoundMs, this, [this, play = playId_, armed = ++joinBounds_] {
        if (armed != joinBounds_ || paused_ || play != playId_ || tail_ != Tail::Join || playId_ == 0) return;
        Halt();  // also cancels a load that blocks
        ReportEnd(NotifyReason::Successful);
    });
}

void MpvPlayer::Open(EngineSource source, const void* owner) {
    Close();
    paused_ = false;
    if (!queue_.empty() || heldHook_ != 0) Halt();  // following files nobody took over
    engine_->Drain();

    QElapsedTimer clock;
    clock.start();
    UseAudioOutput();
    engine_->SetPause(true);
    opening_ = true;
    openEnds_.clear();
    try {
        loadingId_ = engine_->LoadFile(source.target, "replace", source.options);
        qCDebug(lcMedia) << "Open" << loadingId_ << source.target;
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
    ReadVideoFacts(loadingId_, kVideoSizeWait);
    length_ = ReadLength(source);
    // A short file is not let go before what follows it is queued: libmpv
    // decodes it at once, and then needs the next one.
    openShort_ = !hasVideo_ && (!length_ || *length_ <= kNearEndSeconds);
    openLength_ = length_.value_or(0.0);
    loadingId_ = 0;
    opening_ = false;
    openEnds_.clear();

    open_ = true;
    owner_ = owner;
    source_ = std::move(source);
    fresh_ = true;
    video_->SetShown(hasVideo_);
}

// Whether the playlist entry `id`, which the core is on, shows a picture,
// and its size; waits up to `wait` for its first frame.
void MpvPlayer::ReadVideoFacts(std::uint64_t id, std::chrono::milliseconds wait) {
    QElapsedTimer clock;
    clock.start();
    hasVideo_ = false;
    naturalSize_ = QSize();
    // A selected video track; cover art is never selected (audio-display=no).
    const std::optional<MpvEngine::Reply> track = engine_->Await(engine_->Get("vid", MPV_FORMAT_INT64));
    if (!track || !track->hasInteger || track->integer <= 0) return;

    // The display size (pixel aspect applied) comes with the first decoded
    // frame, announced by VIDEO_RECONFIG a few ms after the file has loaded.
    auto ended = [this, id] { return openEnds_.count(id) != 0 || endedId_ == id; };
    QSize size;
    unsigned seen = 0;
    while (!ended()) {
        const bool reconfigured = engine_->WaitUntil(
            [&] { return ended() || (reconfigs_ != seen && reconfigId_ == id); }, clock, wait);
        if (!reconfigured || ended()) break;
        seen = reconfigs_;
        size = ReadVideoSize("dwidth", "dheight");
        if (!size.isEmpty()) break;
    }
    // No frame in time: the coded size is the best there is.
    if (size.isEmpty()) size = ReadVideoSize("width", "height");
    hasVideo_ = !size.isEmpty();
    naturalSize_ = size;
}

QSize MpvPlayer::ReadVideoSize(const char* width, const char* height) {
    const std::uint64_t w = engine_->Get(width, MPV_FORMAT_INT64);
    const std::uint64_t h = engine_->Get(height, MPV_FORMAT_INT64);
    const std::optional<MpvEngine::Reply> wr = engine_->Await(w);
    const std::optional<MpvEngine::Reply> hr = engine_->Await(h);
    if (!wr || !hr || !wr->hasInteger || !hr->hasInteger || wr->integer <= 0 || hr->integer <= 0) return QSize();
    return QSize(int(wr->integer), int(hr->integer));
}

void MpvPlayer::Play() {
    if (!open_) throw EMediaNotOpen(Texts::MediaNotOpen());
    qCDebug(lcMedia) << "Play; taken over" << takenOver_ << takenId_ << "loaded" << loadedId_ << "decoded"
                     << decodedToEnd_ << "drained" << drained_ << "queued" << queue_.size();
    engine_->Drain();
    playId_ = 0;
    tail_ = Tail::None;
    if (takenOver_) {
        // Playing since the previous file's sound ended: arm its end. A
        // pause that came during the join holds it still.
        takenOver_ = false;
        playId_ = takenId_;
        watchdog_->Start();
        watchdog_->SetHeld(paused_);
        if (queue_.empty() && !decodedToEnd_) WatchForNearEnd();
        if (drained_) {
            // A file so short it was over before its owner came back.
            QTimer::singleShot(0, this, [this, play = playId_] {
                if (playId_ == play && play != 0) ReportEnd(NotifyReason::Successful);
            });
        } else if (decodedToEnd_) {
            EndDecoding();
        }
        decodedToEnd_ = drained_ = false;
        return;
    }
    paused_ = false;
    if (fresh_ && loadedId_ != 0) {
        // Loaded paused at its start by Open: just let it run (a short one
        // once the file after it is queued).
        playId_ = loadedId_;
        startHeld_ = openShort_;
        heldAhead_ = openLength_;
        if (startHeld_)
            QTimer::singleShot(kStartBoundMs, this, [this, play = playId_] {
                if (play == playId_) ReleaseStart();
            });
        else
            engine_->SetPause(false);
    } else {
        // A later play: load the file again, running from its start. What
        // was queued behind the play before (its closing silence, still
        // sounding) goes first: it belongs to that play.
        if (!queue_.empty() || heldHook_ != 0) Halt();
        // Unpaused for good, not as the file's own option: libmpv restores a
        // file's options when it ends, which paused the closing silence
        // queued behind it, and the play then ended only at the join bound.
        UseAudioOutput();
        engine_->SetPause(false);
        loadedId_ = playId_ = engine_->LoadFile(source_.target, "replace", source_.options);
    }
    fresh_ = false;
    closed_ = false;
    askedFor_ = 0;
    watchdog_->Start();
    WatchForNearEnd();
    if (startHeld_) AskFollower();
}

void MpvPlayer::ReleaseStart() {
    if (!std::exchange(startHeld_, false)) return;
    if (!paused_) engine_->SetPause(false);
}

void MpvPlayer::Stop() {
    qCDebug(lcMedia) << "Stop; play" << playId_;
    if (!open_) return;
    paused_ = false;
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
    paused_ = false;
    length_.reset();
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
    video_->SetHeld(false);
    engine_->SetPause(true);
    engine_->Await(engine_->Command({"stop"}, true));
    ContinueHook();  // after the stop: libmpv then goes idle
    startHeld_ = false;
    queue_.clear();
    joinTimer_.stop();
    closed_ = true;
    askedFor_ = 0;
    droppedId_ = 0;
    loadedId_ = 0;
    decodedToEnd_ = drained_ = false;
}

bool MpvPlayer::Append(EngineSource source, const void* owner, const QString& name,
                       std::function<bool()> stillWanted) {
    const bool chained = playId_ != 0 || takenOver_ || !queue_.empty();
    if (!open_ || !chained || closed_) return false;
    const std::uint64_t id = engine_->LoadFile(source.target, "append", source.options);
    qCDebug(lcMedia) << "Append" << id << name;
    Following link;
    link.id = id;
    link.owner = owner;
    link.name = name;
    link.source = std::move(source);
    link.stillWanted = std::move(stillWanted);
    queue_.push_back(std::move(link));
    if (!owner) closed_ = true;  // the closing silence: nothing comes after it
    if (tail_ == Tail::Idle && queue_.size() == 1) EndDecoding();
    ContinueHook();
    if (!owner || heldAhead_ >= kQuickStartSeconds) ReleaseStart();
    return true;
}

bool MpvPlayer::AppendSilence() {
    if (!Append(EngineSource{kSilenceUrl, kSilenceOptions, {}, {}}, nullptr, QString(), {})) {
        ContinueHook();
        ReleaseStart();
        return false;
    }
    return true;
}

void MpvPlayer::Warm(std::function<void()> warmed) {
    if (warmed_ || open_) return;
    warmed_ = true;
    onWarm_ = std::move(warmed);
    UseAudioOutput();
    engine_->SetPause(true);
    try {
        warmId_ = engine_->LoadFile(kSilenceUrl, "replace", kWarmOptions);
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
    if (id != 0 && onWarm_) std::exchange(onWarm_, {})();
}

bool MpvPlayer::TakeOver(const void* owner, const QString& name) {
    // A file still loading is not taken: its owner opens it anew, with the
    // bounded wait of Open (a load that blocks would have no bound here).
    if (queue_.empty() || playId_ != 0 || !owner) return false;
    Following& next = queue_.front();
    if (!next.loaded || next.failed || next.standIn || next.owner != owner || next.name != name) return false;
    qCDebug(lcMedia) << "TakeOver" << next.id << name << "decoded" << next.decodedToEnd << "drained" << next.drained;
    open_ = true;
    owner_ = owner;
    source_ = std::move(next.source);
    takenId_ = next.id;
    loadedId_ = next.decodedToEnd ? 0 : next.id;
    decodedToEnd_ = next.decodedToEnd;
    drained_ = next.drained;
    const bool current = startedId_ == next.id && !next.decodedToEnd;
    fresh_ = false;
    takenOver_ = true;
    // Off the queue before the core is asked anything: events handled while
    // waiting for its answer ask the owner about the files still queued.
    queue_.pop_front();
    // The core has moved on to this file: its length, whether it has a
    // picture and the picture's size are the current ones (its first frame,
    // which brings the display size, has normally been decoded by now).
    length_ = ReadLength(source_);
    if (current) {
        ReadVideoFacts(takenId_, kJoinVideoSizeWait);
    } else {
        hasVideo_ = false;
        naturalSize_ = QSize();
    }
    if (paused_) heldAt_ = 0.0;  // held at its very start
    // Its first picture is drawn as its owner sizes the display (or hidden
    // when it has none, so no earlier picture is left to show later).
    video_->SetHeld(false);
    video_->SetShown(hasVideo_);
    return true;
}

int MpvPlayer::QueuedFiles() const {
    return int(std::count_if(queue_.begin(), queue_.end(), [](const Following& f) { return f.owner != nullptr; }));
}

MpvPlayer::Following* MpvPlayer::Find(std::uint64_t id) {
    if (id == 0) return nullptr;
    const auto found = std::find_if(queue_.begin(), queue_.end(), [id](const Following& f) { return f.id == id; });
    return found == queue_.end() ? nullptr : &*found;
}

// The last file of the chain: the last one queued, or the open file.
std::uint64_t MpvPlayer::FrontierId() const {
    if (!queue_.empty()) return queue_.back().id;
    return playId_ != 0 ? playId_ : takenOver_ ? takenId_ : loadedId_;
}

// Asked at every watchdog tick and before each queued file enters the
// output: a following file that is no longer wanted (the list changed under
// the run) must never be heard.
void MpvPlayer::CheckFollowing() {
    const auto unwanted = std::find_if(queue_.begin(), queue_.end(), [](const Following& f) {
        return f.stillWanted && !f.stillWanted();
    });
    if (unwanted == queue_.end()) return;
    if (!unwanted->started) {
        // Not in the output yet: removing it from the playlist is enough.
        DropFrom(std::size_t(unwanted - queue_.begin()));
        return;
    }
    // Decoded into the output behind the sound before it: only a stop keeps
    // it from being heard. Once it is known when its first sample will be,
    // the stop comes just before that (the checks run up to the join), so
    // the sound before it is heard to its end. (During a pause nothing
    // moves: the resume asks again.)
    if (paused_) return;
    if (unwanted->startsAt) {
        const qint64 left = (*unwanted->startsAt - Now()) / 1000000 - kDropLeadMs;
        if (left > 0) {
            checkTimer_.start(int(std::min<qint64>(left, kJoinPollMs)));
            return;
        }
    }
    const bool running = playId_ != 0;
    Halt();
    if (running) ReportEnd(NotifyReason::Successful);
}

// Removes the queued files from `index` on, none of which has started; the
// owner is asked again for what follows the file before them.
void MpvPlayer::DropFrom(std::size_t index) {
    droppedId_ = queue_[index].id;
    queue_.erase(queue_.begin() + std::ptrdiff_t(index), queue_.end());
    // Every entry but the one libmpv is on (which has started) goes.
    engine_->Command({"playlist-clear"});
    closed_ = false;
    askedFor_ = 0;
    if (tail_ == Tail::Join && queue_.empty()) tail_ = Tail::Idle;
}

// libmpv has finished with the file that ended last and waits for us
// before it picks the next playlist entry.
void MpvPlayer::OnHook(std::uint64_t hook) {
    qCDebug(lcMedia) << "hook after" << endedId_ << "frontier" << FrontierId() << "closed" << closed_;
    ContinueHook();  // one at a time
    heldHook_ = hook;
    const auto ended =
        std::find_if(queue_.begin(), queue_.end(), [this](const Following& f) { return f.id == endedId_; });
    if (ended != queue_.end() && (ended->failed || ended->standIn)) {
        // Nothing queued after a file that failed to load may be heard.
        const auto at = std::size_t(ended - queue_.begin());
        if (at + 1 < queue_.size()) DropFrom(at + 1);
        closed_ = true;
        ContinueHook();
        return;
    }
    CheckFollowing();
    if (heldHook_ == 0) return;  // halted
    const bool live = open_ && !closed_ && endedId_ != 0 && endedId_ == FrontierId() &&
                      (playId_ != 0 || takenOver_ || !queue_.empty());
    if (!live) {
        ContinueHook();
        return;
    }
    // Nothing queued behind the file that ended: the owner names what
    // follows while the output still plays the sound decoded before.
    AskFollower();
    holdTimer_.start(kHoldBoundMs);
}

// libmpv could not open the file it is on. Given up on, a file queued behind
// the sound of earlier ones would have libmpv flush its output, and with it
// the last quarter second of that sound. So libmpv opens the closing silence
// in its place: the sound before it plays out, and the silence's first
// sample heard marks its end, as at any join. The file counts as failed:
// nothing is queued after it, and its owner opens it anew and gets the error
// then.
void MpvPlayer::OnLoadFail(std::uint64_t hook) {
    const auto link =
        std::find_if(queue_.begin(), queue_.end(), [this](const Following& f) { return f.id == startedId_; });
    if (startedId_ != 0 && link != queue_.end() && !link->loaded && !link->standIn) {
        qCDebug(lcMedia) << "load failed:" << link->id << "- silence in its place";
        link->standIn = true;
        const auto at = std::size_t(link - queue_.begin());
        if (at + 1 < queue_.size()) DropFrom(at + 1);
        closed_ = true;
        engine_->Await(engine_->Command({"set", "stream-open-filename", kSilenceUrl.constData()}, true));
    }
    mpv_hook_continue(engine_->Handle(), hook);
}

void MpvPlayer::ContinueHook() {
    holdTimer_.stop();
    if (heldHook_ == 0) return;
    const std::uint64_t hook = std::exchange(heldHook_, 0);
    // If the owner named nothing in time, the chain ends here.
    if (endedId_ != 0 && endedId_ == FrontierId()) {
        closed_ = true;
        ReleaseStart();
    }
    mpv_hook_continue(engine_->Handle(), hook);
}

void MpvPlayer::AskFollower() {
    const std::uint64_t frontier = FrontierId();
    if (closed_ || frontier == 0 || askedFor_ == frontier) return;
    askedFor_ = frontier;
    if (nearEnd) nearEnd();
}

// Reads when the queued file libmpv is decoding is heard from the start:
// its audio position now, against our clock. The reply belongs to the file
// libmpv was on when it answered, which is the last one the events before
// the reply said had started.
void MpvPlayer::AskStart() {
    if (askingStart_) return;
    const Following* link = Find(startedId_);
    if (!link || link->decodedToEnd || link->failed) return;
    askingStart_ = true;
    engine_->Ask("audio-pts", MPV_FORMAT_DOUBLE, [this](const MpvEngine::Reply& reply) {
        askingStart_ = false;
        // A held output's position moves nowhere: asked again on the resume.
        if (paused_) return;
        Following* link = Find(startedId_);
        if (!link || link->decodedToEnd || link->failed) return;
        const qint64 now = Now();
        if (reply.error >= 0 && reply.hasNumber && std::isfinite(reply.number)) {
            link->startsAt = now - qint64(reply.number * 1e9);
            ScheduleJoin();
            if (*link->startsAt < now) return;  // heard already: that is exact
        }
        QTimer::singleShot(link->startsAt ? kStartPollMs : 2, Qt::PreciseTimer, this, [this] { AskStart(); });
    });
}

// Sets the running play's end to the moment the file after it is heard.
void MpvPlayer::ScheduleJoin() {
    if (playId_ == 0 || paused_ || tail_ != Tail::Join || queue_.empty()) return;
    // A file too short to be read while libmpv decoded it is heard when the
    // first later one that was read is (late by no more than its length).
    std::optional<qint64> due;
    for (const Following& link : queue_) {
        if (link.startsAt) due = link.startsAt;
        if (link.startsAt || !link.decodedToEnd) break;
    }
    const qint64 left = due ? std::max<qint64>(0, (*due - Now()) / 1000000) : kJoinPollMs;
    if (due) joinTimer_.start(int(std::min<qint64>(left, kJoinBoundMs)));
    checkTimer_.start(int(std::clamp<qint64>(left - 1, 1, kJoinPollMs)));
}

void MpvPlayer::SetPaused(bool paused) {
    if (playId_ == 0 || paused == paused_) return;
    if (!paused) {
        // The list may have changed during the pause: what no longer follows
        // goes before a sample of it is heard.
        CheckFollowing();
        if (playId_ == 0) return;
    }
    // libmpv's position is unreliable until the resume (the output stops
    // with part of its buffer unplayed): the position where the pause came
    // is the one that holds.
    heldAt_ = paused ? Position() : std::nullopt;
    paused_ = paused;
    watchdog_->SetHeld(paused);
    ++joinBounds_;
    if (paused) {
        pausedAt_ = Now();
        joinTimer_.stop();
        checkTimer_.stop();
        engine_->SetPause(true);
        return;
    }
    // What was to be heard after the pause came is heard later by the
    // pause's length; what was heard before it stays where it was.
    const qint64 held = Now() - pausedAt_;
    for (Following& link : queue_)
        if (link.startsAt && *link.startsAt >= pausedAt_) *link.startsAt += held;
    if (!startHeld_) engine_->SetPause(false);
    AskStart();
    if (tail_ == Tail::Join) {
        ArmJoinBound();
        ScheduleJoin();
    }
    // A file no longer wanted that was already being decoded is stopped
    // just before it would be heard, now that time runs again.
    CheckFollowing();
}

std::optional<double> MpvPlayer::Position() const {
    if (playId_ == 0) return std::nullopt;
    if (paused_) return heldAt_;
    // Decoded to its end, the play's last fraction of a second is sounding
    // while the core reports the position of what follows it.
    if (tail_ != Tail::None) return length_;
    const std::optional<MpvEngine::Reply> reply = engine_->Await(engine_->Get("time-pos", MPV_FORMAT_DOUBLE));
    if (!reply || reply->error < 0 || !reply->hasNumber || !std::isfinite(reply->number)) return std::nullopt;
    const double at = std::max(0.0, reply->number);
    return length_ ? std::min(at, *length_) : at;
}

std::optional<double> MpvPlayer::ReadLength(const EngineSource& source) {
    if (source.seconds) return source.seconds;
    const std::optional<MpvEngine::Reply> reply = engine_->Await(engine_->Get("duration", MPV_FORMAT_DOUBLE));
    if (!reply || reply->error < 0 || !reply->hasNumber || !std::isfinite(reply->number) || reply->number <= 0)
        return std::nullopt;
    return reply->number;
}

void MpvPlayer::SetVolume(double gain) {
    // libmpv's volume is a cubic curve: its gain in amplitude is
    // (volume / 100)^3, so a linear gain g is volume 100 * cbrt(g).
    const double volume = 100.0 * std::cbrt(std::clamp(gain, 0.0, 1.0));
    engine_->SetString("volume", QByteArray::number(volume, 'f', 4));
}

void MpvPlayer::UseAudioOutput() {
    if (const auto list = outputs_->ListForNextFile()) engine_->SetString("ao", *list);
}

void MpvPlayer::SetDisplay(QWidget* panel) { video_->SetPanel(panel); }

void MpvPlayer::SetDisplayRect(const QRect& area) { video_->SetArea(area); }

// Called when a play starts with nothing queued behind it: the following
// file is asked for near the end, or at once when the play is short or its
// length unknown.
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
    AskFollower();
}

void MpvPlayer::ReportEnd(NotifyReason reason) {
    qCDebug(lcMedia) << "ReportEnd" << playId_ << "reason" << int(reason);
    playId_ = 0;
    tail_ = Tail::None;
    joinTimer_.stop();
    checkTimer_.stop();
    watchdog_->Stop();
    if (ended) ended(reason);
}

void MpvPlayer::OnStall() {
    qCDebug(lcMedia) << "stalled" << playId_;
    if (playId_ == 0) return;
    Halt();
    ReportEnd(NotifyReason::Failure);
}

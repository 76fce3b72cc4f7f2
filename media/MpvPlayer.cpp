#include "MpvPlayer.h"

#include "AudioOutputPolicy.h"
#include "Exception.h"
#include "HeapCare.h"
#include "MpvEngine.h"
#include "SilenceStream.h"
#include "StallWatchdog.h"
#include "Texts.h"
#include "VideoOutput.h"

#include <QLoggingCategory>
#include <QRect>
#include <QScopeGuard>

#include <mpv/client.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

// The play logic's trace: the engine's events by playlist entry and what
// the timeline decided on each. Off unless asked for, with
// QT_LOGGING_RULES="sorvanta.media.debug=true".
Q_LOGGING_CATEGORY(lcMedia, "sorvanta.media", QtWarningMsg)

namespace {

using Decision = RunTimeline::Decision;

// How long Open waits for the display size after the file has loaded: libmpv
// reports it with the first decoded frame, normally within a few ms.
constexpr std::chrono::milliseconds kVideoSizeWait{500};
// The same for a queued file taken over at its join: its first frame has
// normally been decoded before its sound is heard; the window is sized at
// the join, so without a frame by then the coded size serves.
constexpr std::chrono::milliseconds kJoinVideoSizeWait{40};

// The hook that holds libmpv between a file's end and its choice of the
// next playlist entry.
constexpr char kAfterEndHook[] = "on_after_end_file";
// The hook libmpv runs when it could not open a file, before it gives up on
// it (and flushes its output); told apart from the one above by its tag.
constexpr char kLoadFailHook[] = "on_load_fail";
constexpr std::uint64_t kLoadFailHookTag = 1;

QString MpvError(int error) { return QString::fromUtf8(mpv_error_string(error)); }

const char* Name(Decision::Kind kind) {
    static const char* const kNames[] = {"unpause",    "pause",         "load anew",     "continue hook", "silence instead",
                                         "halt",       "remove played", "clear queued",  "ask follower",  "ask start",
                                         "report end", "wake at",       "no wake"};
    return kNames[kind];
}

RunTimeline::Reason ReasonOf(int reason) {
    switch (reason) {
    case MPV_END_FILE_REASON_EOF: return RunTimeline::Reason::Eof;
    case MPV_END_FILE_REASON_ERROR: return RunTimeline::Reason::Error;
    default: return RunTimeline::Reason::Other;
    }
}

std::optional<double> NumberOf(const MpvEngine::Reply& reply) {
    if (reply.error < 0 || !reply.hasNumber || !std::isfinite(reply.number)) return std::nullopt;
    return reply.number;
}

} // namespace

MpvPlayer::MpvPlayer() : engine_(std::make_unique<MpvEngine>()) {
    clock_.start();
    wakeTimer_.setSingleShot(true);
    wakeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&wakeTimer_, &QTimer::timeout, this, [this] {
        AskOwners();
        Apply(timeline_.Wake(Now()));
    });
    video_ = CreateSoftwareVideoOutput(engine_->Handle());
    outputs_ = std::make_unique<AudioOutputPolicy>();
    watchdog_ = std::make_unique<StallWatchdog>(
        [this] {
            engine_->Ask("time-pos", MPV_FORMAT_DOUBLE, [this](const MpvEngine::Reply& reply) {
                const std::optional<double> at = NumberOf(reply);
                AskOwners();
                Apply(timeline_.Position(at, Now()));
                watchdog_->Position(at);
            });
        },
        [this] {
            qCDebug(lcMedia) << "stalled" << timeline_.PlayId();
            Apply(timeline_.Stalled(Now()));
        });
    engine_->serve = [this] { video_->Service(); };
    engine_->onEvent = [this](const mpv_event& event) { OnEvent(event); };
    mpv_observe_property(engine_->Handle(), 0, "current-ao", MPV_FORMAT_STRING);
    mpv_hook_add(engine_->Handle(), 0, kAfterEndHook, 0);
    mpv_hook_add(engine_->Handle(), kLoadFailHookTag, kLoadFailHook, 0);
    SilenceStream::Register(engine_->Handle());
}

MpvPlayer::~MpvPlayer() {
    watchdog_->Stop();
    wakeTimer_.stop();
    // libmpv would wait for a held hook forever.
    if (const std::uint64_t hook = timeline_.HeldHook()) mpv_hook_continue(engine_->Handle(), hook);
    engine_->onEvent = nullptr;
    engine_->serve = nullptr;
    // The render context must go before the core.
    video_.reset();
    engine_.reset();
}

mpv_handle* MpvPlayer::Handle() const { return engine_->Handle(); }

void MpvPlayer::SetStallTimeout(std::chrono::milliseconds timeout) { watchdog_->SetTimeout(timeout); }

// libmpv's events, as the timeline's. Before each, the owners are asked
// whether their queued files are still wanted, so that what the timeline
// decides on (a join above all) is the list as it is now.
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
        qCDebug(lcMedia) << "start" << startedId_ << "play" << timeline_.PlayId();
        AskOwners();
        Apply(timeline_.Started(startedId_, Now()));
        break;
    case MPV_EVENT_FILE_LOADED:
        fileLoadedId_ = startedId_;
        qCDebug(lcMedia) << "loaded" << fileLoadedId_;
        AskOwners();
        Apply(timeline_.Loaded(Now()));
        OnFileLoaded(fileLoadedId_);
        break;
    case MPV_EVENT_HOOK: {
        const std::uint64_t hook = static_cast<const mpv_event_hook*>(event.data)->id;
        qCDebug(lcMedia) << (event.reply_userdata == kLoadFailHookTag ? "load failed:" : "hook after") << endedId_;
        AskOwners();
        if (event.reply_userdata == kLoadFailHookTag)
            Apply(timeline_.LoadFailed(hook, Now()));
        else
            Apply(timeline_.Hook(hook, Now()));
        break;
    }
    case MPV_EVENT_VIDEO_RECONFIG:
        reconfigId_ = startedId_;
        ++reconfigs_;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        const auto id = std::uint64_t(end->playlist_entry_id);
        qCDebug(lcMedia) << "end" << id << "reason" << end->reason << "error" << end->error << "play"
                         << timeline_.PlayId();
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
        AskOwners();
        Apply(timeline_.Ended(id, ReasonOf(end->reason), empty, Now()));
        break;
    }
    case MPV_EVENT_IDLE:
        qCDebug(lcMedia) << "idle; play" << timeline_.PlayId();
        AskOwners();
        Apply(timeline_.Idle(Now()));
        break;
    default:
        break;
    }
}

// A file has loaded: its length goes to the timeline (the open file's came
// with Opened, but a file loaded anew has its own entry), and the heap is
// cared for.
void MpvPlayer::OnFileLoaded(std::uint64_t id) {
    engine_->Ask("duration", MPV_FORMAT_DOUBLE, [this, id](const MpvEngine::Reply& reply) {
        const std::optional<double> known = NumberOf(reply);
        HeapCare::FileLoaded(this, known, RunTimeline::kNearEndSeconds);
        if (!timeline_.StateOf(id)) return;  // not in the run (a file Open waits for has its length read there)
        // The preparer may know the length better than libmpv (a stream).
        const auto link = following_.find(id);
        const EngineSource* source = link != following_.end() ? &link->second.source : open_ ? &source_ : nullptr;
        AskOwners();
        Apply(timeline_.Length(id, source && source->seconds ? source->seconds : known, Now()));
    });
}

// Asks when the entry libmpv is on is heard from: its audio position now,
// against our clock. The reply belongs to the file libmpv was on when it
// answered, which is the last one the events before the reply said had
// started.
void MpvPlayer::AskStart() {
    engine_->Ask("audio-pts", MPV_FORMAT_DOUBLE, [this](const MpvEngine::Reply& reply) {
        const std::optional<double> heard = NumberOf(reply);
        AskOwners();
        Apply(timeline_.StartsAt(heard, Now()));
    });
}

// Whether each file queued behind the open one is still wanted (the list
// may have changed under the run): one that is not must never be heard.
void MpvPlayer::AskOwners() {
    const std::vector<RunTimeline::Entry> entries(timeline_.Entries().begin(), timeline_.Entries().end());
    for (const RunTimeline::Entry& entry : entries) {
        if (entry.unwanted || !timeline_.IsQueued(entry.id)) continue;
        const auto link = following_.find(entry.id);
        if (link == following_.end() || !link->second.stillWanted || link->second.stillWanted()) continue;
        qCDebug(lcMedia) << "no longer wanted:" << entry.id << link->second.name;
        Apply(timeline_.Unwanted(entry.id, Now()));
    }
}

void MpvPlayer::Apply(const Decisions& decisions) {
    ++applying_;
    const auto done = qScopeGuard([this] {
        if (--applying_ != 0) return;
        // What the timeline no longer holds needs nothing kept.
        for (auto link = following_.begin(); link != following_.end();)
            link = timeline_.StateOf(link->first) ? std::next(link) : following_.erase(link);
    });
    for (const Decision& decision : decisions) Carry(decision);
    ArmWake();
}

// One decision of the timeline, as libmpv commands (or the owner's news).
void MpvPlayer::Carry(const Decision& d) {
    if (d.kind != Decision::WakeAt && d.kind != Decision::NoWake)
        qCDebug(lcMedia) << " ->" << Name(d.kind) << d.id;
    switch (d.kind) {
    case Decision::Unpause:
        engine_->SetPause(false);
        break;
    case Decision::Pause:
        engine_->SetPause(true);
        break;
    case Decision::LoadAnew: {
        // Unpaused for good before (a decision of its own), not as the
        // file's own option: libmpv restores a file's options when it ends,
        // which would pause the closing silence queued behind it.
        UseAudioOutput();
        const std::uint64_t id = engine_->LoadFile(source_.target, "replace", source_.options);
        Apply(timeline_.Replayed(id, Now()));
        break;
    }
    case Decision::ContinueHook:
        mpv_hook_continue(engine_->Handle(), d.hook);
        break;
    case Decision::SilenceInstead:
        engine_->Await(engine_->Command({"set", "stream-open-filename", SilenceStream::kUrl.constData()}, true));
        break;
    case Decision::Halt:
        HaltEngine();
        break;
    case Decision::RemovePlayed:
        // A queued file has started: the earlier file's picture stays until
        // this one is taken over, and the entry before it leaves the playlist.
        video_->SetHeld(true);
        engine_->Command({"playlist-remove", "0"});
        break;
    case Decision::ClearQueued:
        engine_->Command({"playlist-clear"});
        break;
    case Decision::AskFollower:
        if (nearEnd) nearEnd();
        break;
    case Decision::AskStart:
        AskStart();
        break;
    case Decision::ReportEnd: {
        watchdog_->Stop();
        const NotifyReason reason =
            d.end == RunTimeline::End::Successful ? NotifyReason::Successful : NotifyReason::Failure;
        if (ownerCalls_ == 0) {
            if (ended) ended(reason);
            break;
        }
        // Decided inside a call of the owner (a file so short it was over
        // before its owner played it): told once that call has returned.
        QTimer::singleShot(0, this, [this, reason, plays = plays_] {
            if (plays == plays_ && ended) ended(reason);
        });
        break;
    }
    case Decision::WakeAt:
    case Decision::NoWake:
        break;  // ArmWake reads the timeline's next wake-up after every batch
    }
}

void MpvPlayer::ArmWake() {
    const std::optional<RunTimeline::Time> at = timeline_.NextWake();
    if (!at) {
        wakeTimer_.stop();
        return;
    }
    // Rounded up: a wake-up before its time would find nothing due.
    const qint64 ms = std::max<qint64>(0, (*at - Now() + RunTimeline::kMs - 1) / RunTimeline::kMs);
    wakeTimer_.start(int(std::min<qint64>(ms, INT_MAX)));
}

// Stops the core and empties its playlist: the open file is unloaded (its
// end event, if any comes, matches no play of ours) and the queued files
// are dropped. Paused first: a file stopped while playing would otherwise
// have its buffered sound drained to the speakers before the core goes idle.
void MpvPlayer::HaltEngine() {
    video_->SetHeld(false);
    engine_->SetPause(true);
    engine_->Await(engine_->Command({"stop"}, true));
}

void MpvPlayer::Open(EngineSource source, const void* owner) {
    const OwnerCall call(this);
    ++plays_;
    Close();
    paused_ = false;
    Apply(timeline_.Close(Now()));  // following files nobody took over, a hook still held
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
        Apply(timeline_.Opening(loadingId_, Now()));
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
        HaltEngine();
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

    const std::uint64_t id = loadingId_;
    ReadVideoFacts(id, kVideoSizeWait);
    length_ = ReadLength(source);
    loadingId_ = 0;
    opening_ = false;
    openEnds_.clear();

    open_ = true;
    owner_ = owner;
    source_ = std::move(source);
    video_->SetShown(hasVideo_);
    Apply(timeline_.Opened(id, length_, hasVideo_, Now()));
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
    const OwnerCall call(this);
    ++plays_;
    qCDebug(lcMedia) << "Play; taken over" << timeline_.TakenOver();
    engine_->Drain();
    if (timeline_.TakenOver()) {
        // Playing since the previous file's sound ended: its end is armed. A
        // pause that came during the join holds it still.
        watchdog_->Start();
        watchdog_->SetHeld(paused_);
        Apply(timeline_.Play(Now()));
        return;
    }
    paused_ = false;
    watchdog_->Start();
    Apply(timeline_.Play(Now()));
}

void MpvPlayer::Stop() {
    qCDebug(lcMedia) << "Stop; play" << timeline_.PlayId();
    if (!open_) return;
    const OwnerCall call(this);
    ++plays_;
    paused_ = false;
    watchdog_->Stop();
    // Unloaded, so a later Play starts it anew and the output keeps nothing
    // of it.
    Apply(timeline_.Stop(Now()));
}

void MpvPlayer::Close() {
    if (!open_) return;
    const OwnerCall call(this);
    ++plays_;
    paused_ = false;
    length_.reset();
    watchdog_->Stop();
    open_ = false;
    owner_ = nullptr;
    source_ = EngineSource{};
    hasVideo_ = false;
    naturalSize_ = QSize();
    video_->SetShown(false);
    Apply(timeline_.Close(Now()));
}

bool MpvPlayer::Append(EngineSource source, const void* owner, const QString& name,
                       std::function<bool()> stillWanted) {
    if (!open_ || !timeline_.CanQueue()) return false;
    const OwnerCall call(this);
    const std::uint64_t id = engine_->LoadFile(source.target, "append", source.options);
    qCDebug(lcMedia) << "Append" << id << name;
    following_[id] = Following{owner, name, std::move(source), std::move(stillWanted)};
    Apply(timeline_.Queued(id, owner == nullptr, Now()));
    return true;
}

bool MpvPlayer::AppendSilence() {
    const OwnerCall call(this);
    if (!Append(EngineSource{SilenceStream::kUrl, SilenceStream::kOptions, {}, {}}, nullptr, QString(), {})) {
        Apply(timeline_.NothingFollows(Now()));
        return false;
    }
    return true;
}

void MpvPlayer::Warm(std::function<void()> warmed) {
    if (open_) return;
    const bool loading = warm_.Begin(
        [this] {
            UseAudioOutput();
            engine_->SetPause(true);
            return engine_->LoadFile(SilenceStream::kUrl, "replace", SilenceStream::kWarmOptions);
        },
        std::move(warmed));
    if (loading) QTimer::singleShot(WarmUp::kBoundMs, this, [this] { EndWarm(); });
}

void MpvPlayer::EndWarm() {
    warm_.End([this](std::uint64_t id) {
        // The silence stays loaded, paused: libmpv keeps its sound output
        // open from one file to the next (gapless audio), so the first file
        // opened replaces it and plays into an output that is already there.
        // The list of outputs is settled now, with the one that worked
        // first: a change at the first Open would make libmpv reopen the
        // output.
        if (!open_ && loadingId_ == 0 && startedId_ == id) UseAudioOutput();
    });
}

bool MpvPlayer::TakeOver(const void* owner, const QString& name) {
    // A file still loading is not taken: its owner opens it anew, with the
    // bounded wait of Open (a load that blocks would have no bound here).
    const auto& entries = timeline_.Entries();
    if (!owner || entries.empty()) return false;
    const RunTimeline::Entry next = entries.front();
    const auto link = following_.find(next.id);
    if (link == following_.end() || link->second.owner != owner || link->second.name != name ||
        !timeline_.CanTakeOver(next.id))
        return false;
    const OwnerCall call(this);
    qCDebug(lcMedia) << "TakeOver" << next.id << name << RunTimeline::Name(next.state);
    const bool decoded = next.state == RunTimeline::State::Decoded || next.state == RunTimeline::State::Heard;
    const bool current = startedId_ == next.id && !decoded;
    open_ = true;
    owner_ = owner;
    source_ = std::move(link->second.source);
    following_.erase(link);
    // Taken before the core is asked anything: events handled while waiting
    // for its answer ask the owner about the files still queued.
    Apply(timeline_.TakeOver(next.id, Now()));
    // The core has moved on to this file: its length, whether it has a
    // picture and the picture's size are the current ones (its first frame,
    // which brings the display size, has normally been decoded by now).
    length_ = ReadLength(source_);
    if (current) {
        ReadVideoFacts(next.id, kJoinVideoSizeWait);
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

int MpvPlayer::QueuedFiles() const { return timeline_.QueuedFiles(); }

void MpvPlayer::SetPaused(bool paused) {
    if (!timeline_.Playing() || paused == paused_) return;
    const OwnerCall call(this);
    // The list may have changed during the pause: what no longer follows
    // goes before a sample of it is heard.
    if (!paused) AskOwners();
    // libmpv's position is unreliable until the resume (the output stops
    // with part of its buffer unplayed): the position where the pause came
    // is the one that holds.
    heldAt_ = paused ? Position() : std::nullopt;
    paused_ = paused;
    watchdog_->SetHeld(paused);
    Apply(timeline_.SetPaused(paused, Now()));
}

std::optional<double> MpvPlayer::Position() const {
    if (!timeline_.Playing()) return std::nullopt;
    if (paused_) return heldAt_;
    // Decoded to its end, the play's last fraction of a second is sounding
    // while the core reports the position of what follows it.
    if (timeline_.Decoded()) return length_;
    const std::optional<MpvEngine::Reply> reply = engine_->Await(engine_->Get("time-pos", MPV_FORMAT_DOUBLE));
    const std::optional<double> known = reply ? NumberOf(*reply) : std::nullopt;
    if (!known) return std::nullopt;
    const double at = std::max(0.0, *known);
    return length_ ? std::min(at, *length_) : at;
}

std::optional<double> MpvPlayer::ReadLength(const EngineSource& source) {
    if (source.seconds) return source.seconds;
    const std::optional<MpvEngine::Reply> reply = engine_->Await(engine_->Get("duration", MPV_FORMAT_DOUBLE));
    const std::optional<double> known = reply ? NumberOf(*reply) : std::nullopt;
    return known && *known > 0 ? known : std::nullopt;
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

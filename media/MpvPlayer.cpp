#include "MpvPlayer.h"

#include "AudioOutputPolicy.h"
#include "Exception.h"
#include "MpvEngine.h"
#include "StallWatchdog.h"
#include "VideoOutput.h"

#include <QElapsedTimer>
#include <QRect>

#include <mpv/client.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace {

// How long Open waits for the display size after the file has loaded: libmpv
// reports it with the first decoded frame, normally within a few ms.
constexpr std::chrono::milliseconds kVideoSizeWait{500};

QString MpvError(int error) { return QString::fromUtf8(mpv_error_string(error)); }

} // namespace

MpvPlayer::MpvPlayer() : engine_(std::make_unique<MpvEngine>()) {
    video_ = CreateSoftwareVideoOutput(engine_->Handle());
    outputs_ = std::make_unique<AudioOutputPolicy>();
    watchdog_ = std::make_unique<StallWatchdog>(
        [this] {
            engine_->Ask("time-pos", MPV_FORMAT_DOUBLE, [this](const MpvEngine::Reply& reply) {
                std::optional<double> now;
                if (reply.hasNumber && std::isfinite(reply.number)) now = reply.number;
                watchdog_->Position(now);
            });
        },
        [this] { OnStall(); });
    engine_->serve = [this] { video_->Service(); };
    engine_->onEvent = [this](const mpv_event& event) { OnEvent(event); };
    mpv_observe_property(engine_->Handle(), 0, "current-ao", MPV_FORMAT_STRING);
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
            engine_->Command({"stop"});
        }
        if (opening_) openEnds_[id] = End{end->reason, end->error};
        if (id == loadedId_) loadedId_ = 0;
        // The one test of whether an end belongs to the running play.
        if (playId_ != 0 && id == playId_) {
            if (end->reason != MPV_END_FILE_REASON_EOF) {
                // An error, a playlist, or a stop this player did not ask for.
                engine_->Command({"stop"});
            }
            ReportEnd(end->reason == MPV_END_FILE_REASON_EOF ? NotifyReason::Successful : NotifyReason::Failure);
        }
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::Open(EngineSource source, const void* owner) {
    Close();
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
        engine_->Await(engine_->Command({"stop"}, true));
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
    if (!open_) throw EMediaNotOpen(QStringLiteral("The media player is not open"));
    engine_->Drain();
    playId_ = 0;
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
}

void MpvPlayer::Stop() {
    if (!open_) return;
    playId_ = 0;
    watchdog_->Stop();
    fresh_ = false;
    engine_->Await(engine_->SetPause(true, true));
}

void MpvPlayer::Close() {
    if (!open_) return;
    playId_ = 0;
    watchdog_->Stop();
    open_ = false;
    owner_ = nullptr;
    source_ = EngineSource{};
    loadedId_ = 0;
    hasVideo_ = false;
    naturalSize_ = QSize();
    video_->SetShown(false);
    // Unloads the file; its end event (if any comes) matches no entry of ours.
    engine_->Await(engine_->Command({"stop"}, true));
}

void MpvPlayer::UseAudioOutput() {
    if (const auto list = outputs_->ListForNextFile()) engine_->SetString("ao", *list);
}

void MpvPlayer::SetDisplay(QWidget* panel) { video_->SetPanel(panel); }

void MpvPlayer::SetDisplayRect(const QRect& area) { video_->SetArea(area); }

void MpvPlayer::ReportEnd(NotifyReason reason) {
    playId_ = 0;
    watchdog_->Stop();
    if (ended) ended(reason);
}

void MpvPlayer::OnStall() {
    if (playId_ == 0) return;
    engine_->Command({"stop"});
    loadedId_ = 0;
    ReportEnd(NotifyReason::Failure);
}

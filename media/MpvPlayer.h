#pragma once
// The play logic on top of the libmpv core (MpvEngine): opens one file at a
// time, plays it, stops and closes it, reports the end of each play, and
// joins a prepared following file to the running play without a gap.
//
// Both devices play through it: they hand it an EngineSource (a path's bytes
// or a URL of our MIDI stream protocol, with per-file options). One file is
// open at a time, for one owner (the device that opened it).
//
// A play's end is reported through `ended`, called on the window thread from
// the event pump: Successful once the file's sound has been heard to its end
// (not when its decoding finished), Failure when it failed while playing or
// made no progress for the stall bound. Stop and Close end a play silently.
// Whether an engine event belongs to the running play is decided in one
// place, OnEvent, by the play's playlist entry: every play has its own
// entry, so an end that belongs to an earlier play is never taken for it.
//
// Joins. While a play runs, Append queues the files that follow it in
// libmpv's own playlist; with gapless audio libmpv decodes each straight
// after the one before, into the same output, at one fixed format: the
// joins are sample-exact. When each play's end is reported, when a follower
// is asked for (`nearEnd`), when libmpv may go on after a file's end, what
// becomes of a follower that fails or is no longer wanted (`stillWanted`,
// asked before every event is handled): all of that is decided by the run's
// timeline (RunTimeline), which holds every queued or playing entry in one
// explicit state. This class only translates: libmpv's events and replies,
// the owner's calls and a wake-up timer into the timeline's events, and the
// timeline's decisions into libmpv commands. Beside it: the silence that
// ends a run and stands in for a file libmpv cannot open (SilenceStream),
// the warm-up (WarmUp) and the heap's care (HeapCare).
//
// Pictures at a join. libmpv keeps its video output from one file to the
// next and times each picture by the sound, so a queued file's first
// picture is due when its first sample is heard. Until the file is taken
// over the picture on screen is held (libmpv may present that first frame
// early, while the earlier file still sounds); TakeOver gives the file's
// video facts (has video, natural size), so its owner shows, hides and sizes
// the window right at the join, and the first frame is drawn then.

#include "EngineSource.h"
#include "MediaDevice.h"
#include "RunTimeline.h"
#include "WarmUp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

struct mpv_event;
struct mpv_handle;
class AudioOutputPolicy;
class MpvEngine;
class QRect;
class QWidget;
class StallWatchdog;
class VideoOutput;

class MpvPlayer : public QObject {
    Q_OBJECT
public:
    // Creates and starts the libmpv core; throws Exception when it cannot.
    MpvPlayer();
    ~MpvPlayer() override;

    mpv_handle* Handle() const;

    // Loads `source` paused at its start and waits, bounded by the open
    // timeout, until it is ready. Closes what was open first. Throws
    // Exception when it cannot be opened; nothing is open then.
    void Open(EngineSource source, const void* owner);

    // Starts a play from the start; returns at once. Throws EMediaNotOpen
    // when nothing is open and Exception when libmpv refuses the load. A
    // file taken over (TakeOver) is playing already: Play arms its end.
    void Play();

    // Stops the current play (the file stays open; a later Play starts it
    // again). No end report. Drops a prepared following file.
    void Stop();

    // Unloads the open file. No end report. Nothing when nothing is open.
    void Close();

    // Once, while nothing is open: loads a moment of silence paused, which
    // opens the sound output (and finds which one works) and brings in the
    // demuxer and decoder code. It stays loaded, paused, until the first
    // Open replaces it, so that file finds the output open. `warmed` is
    // called once it has settled (the output open, or its bound passed).
    void Warm(std::function<void()> warmed = {});

    // Queues `source` (the file `name`) behind the running play and the files
    // queued after it, to follow without a gap. False when no play is
    // running or nothing more can follow (the last queued file has ended and
    // libmpv went on, or it failed).
    bool Append(EngineSource source, const void* owner, const QString& name, std::function<bool()> stillWanted);

    // Queues a moment of silence behind the running play when nothing else
    // will follow it, so that its end is found as precisely as a join's.
    bool AppendSilence();

    // Makes the first queued file, now playing, the open file of `owner`:
    // true when it is the file `name`, the running play's end has been
    // reported and the file has loaded. The files queued after it stay.
    // HasVideo and NaturalSize then tell of the file taken over.
    bool TakeOver(const void* owner, const QString& name);

    // Holds the running play where it is: the output stops and keeps what
    // it holds, a picture stays, a join under way waits, and the stall
    // bound does not count. Resuming goes on from the same sample. Nothing
    // when no play runs. Open, Play (of a file not taken over), Stop and
    // Close end a pause; a file taken over while paused stays paused.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // The running play's position (s), read from the core now; nothing when
    // no play runs. Its sound's last moment, while the core decodes what
    // follows, counts as its end.
    std::optional<double> Position() const;
    // The open file's length (s), when known.
    std::optional<double> Duration() const { return open_ ? length_ : std::nullopt; }
    // Linear in amplitude, 0 to 1; holds for every later file.
    void SetVolume(double gain);
    // How many files queued behind the running play are still to come.
    int QueuedFiles() const;

    bool IsOpenBy(const void* owner) const { return open_ && owner_ == owner; }
    bool HasVideo() const { return open_ && hasVideo_; }
    QSize NaturalSize() const { return HasVideo() ? naturalSize_ : QSize(); }

    void SetDisplay(QWidget* panel);
    void SetDisplayRect(const QRect& area);

    // Called on the window thread when a play ends by itself.
    std::function<void(NotifyReason)> ended;
    // Called on the window thread when the last file queued (or the running
    // play, when none is) nears its end: at once when it is short, and at
    // the latest when libmpv has decoded it to its end. The time to queue
    // what follows it (Append or AppendSilence).
    std::function<void()> nearEnd;

    // Bounds; the defaults are what the program uses, tests shorten them.
    void SetOpenTimeout(std::chrono::milliseconds timeout) { openTimeout_ = timeout; }
    void SetStallTimeout(std::chrono::milliseconds timeout);

    static constexpr std::chrono::milliseconds kOpenTimeout{10000};

private:
    using Decisions = RunTimeline::Decisions;

    void OnEvent(const mpv_event& event);
    void OnFileLoaded(std::uint64_t id);
    void ReadVideoFacts(std::uint64_t id, std::chrono::milliseconds wait);
    QSize ReadVideoSize(const char* width, const char* height);
    void UseAudioOutput();
    std::optional<double> ReadLength(const EngineSource& source);
    qint64 Now() const { return clock_.nsecsElapsed(); }
    void EndWarm();

    // The timeline's side: its decisions carried out, the owners asked
    // whether their queued files are still wanted, its wake-up armed.
    void Apply(const Decisions& decisions);
    void Carry(const RunTimeline::Decision& decision);
    void AskOwners();
    void AskStart();
    void HaltEngine();
    void ArmWake();

    std::unique_ptr<MpvEngine> engine_;
    std::unique_ptr<VideoOutput> video_;
    std::unique_ptr<AudioOutputPolicy> outputs_;
    std::unique_ptr<StallWatchdog> watchdog_;
    RunTimeline timeline_;
    QElapsedTimer clock_;             // the timeline's clock
    QTimer wakeTimer_;                // the timeline's wake-up
    int applying_ = 0;                // Apply's depth: what the timeline let go is forgotten after the outermost

    // The owner's calls: an end decided inside one (a file so short it was
    // over before its owner played it) is told once the call has returned,
    // unless the owner has opened, played, stopped or closed since.
    struct OwnerCall {
        explicit OwnerCall(MpvPlayer* player) : player(player) { ++player->ownerCalls_; }
        ~OwnerCall() { --player->ownerCalls_; }
        OwnerCall(const OwnerCall&) = delete;
        OwnerCall& operator=(const OwnerCall&) = delete;
        MpvPlayer* player;
    };
    int ownerCalls_ = 0;
    unsigned plays_ = 0;              // Open, Play, Stop and Close so far

    // The open file.
    bool open_ = false;
    const void* owner_ = nullptr;
    EngineSource source_;
    bool hasVideo_ = false;
    QSize naturalSize_;
    std::optional<double> length_;    // of the open file, when known
    bool paused_ = false;             // the running play is held
    std::optional<double> heldAt_;    // its position when the pause came

    // The files queued behind the running play: what the timeline does not
    // keep of them (it knows them by playlist entry only).
    struct Following {
        const void* owner = nullptr;  // null for the closing silence
        QString name;
        EngineSource source;
        std::function<bool()> stillWanted;
    };
    std::unordered_map<std::uint64_t, Following> following_;

    // What Open needs of the events: recorded by entry, so the order of a
    // command's reply and the entry's own events does not matter.
    struct End {
        int reason = 0;
        int error = 0;
    };
    std::uint64_t startedId_ = 0;     // the last entry that started loading
    std::uint64_t fileLoadedId_ = 0;  // the last entry that finished loading
    std::uint64_t endedId_ = 0;       // the entry of the last END_FILE
    std::uint64_t reconfigId_ = 0;    // the entry of the last VIDEO_RECONFIG
    unsigned reconfigs_ = 0;          // VIDEO_RECONFIG events so far
    bool opening_ = false;            // inside Open: entry ends are recorded
    std::unordered_map<std::uint64_t, End> openEnds_;
    std::uint64_t loadingId_ = 0;     // the entry a synchronous Open waits for

    std::chrono::milliseconds openTimeout_ = kOpenTimeout;
    WarmUp warm_;
};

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
// libmpv's own playlist, as many as are short enough to pass before the
// output would run dry; files with a picture are queued like any other.
// With gapless audio libmpv decodes each straight after the one before,
// into the same output, at one fixed format: the joins are sample-exact.
// libmpv picks the next playlist entry only once a hook of ours (after each
// file's end) lets it go on: when nothing is queued behind the file that
// ended, the owner is asked for what follows while the output still plays
// the sound already decoded, so a file of any length, even one of no
// samples, is followed in time. The running play's end is
// reported when the following file's first sample is heard (the moment is
// read from its audio position while libmpv decodes it, and a timer set to
// it); the following file then plays on, unclaimed, until its owner's Open
// takes it over (TakeOver) and Play arms it. Whether each queued file is
// still wanted is asked again (`stillWanted`) at every watchdog tick and
// before it enters the output: a file that is no longer wanted is removed
// before it sounds (if it has been decoded into the output already, the
// running file's last fraction of a second is cut with it, so that nothing
// of a wrong file is ever heard). A queued file that fails to load ends the
// chain there: nothing queued after it is heard. One that libmpv cannot
// open at all has the closing silence opened in its place (at libmpv's
// load-failure hook), since libmpv flushes its output when it gives up on a
// file; the silence ends the play before it, and the file's owner opens it
// anew and gets the error.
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

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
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
    void OnEvent(const mpv_event& event);
    void OnEndFile(std::uint64_t id, int reason);
    void ReadVideoFacts(std::uint64_t id, std::chrono::milliseconds wait);
    QSize ReadVideoSize(const char* width, const char* height);
    void UseAudioOutput();
    void ReportEnd(NotifyReason reason);
    void OnStall();
    void Halt();
    void CheckFollowing();
    void DropFrom(std::size_t index);
    void OnHook(std::uint64_t hook);
    void OnLoadFail(std::uint64_t hook);
    void ContinueHook();
    void AskFollower();
    void AskStart();
    void ScheduleJoin();
    void EndDecoding();
    void WatchForNearEnd();
    void SignalNearEnd();
    void ArmJoinBound();
    std::optional<double> ReadLength(const EngineSource& source);
    void ReleaseStart();
    std::uint64_t FrontierId() const;
    qint64 Now() const { return clock_.nsecsElapsed(); }
    void EndWarm();

    std::unique_ptr<MpvEngine> engine_;
    std::unique_ptr<VideoOutput> video_;
    std::unique_ptr<AudioOutputPolicy> outputs_;
    std::unique_ptr<StallWatchdog> watchdog_;

    // The open file.
    bool open_ = false;
    const void* owner_ = nullptr;
    EngineSource source_;
    bool hasVideo_ = false;
    QSize naturalSize_;
    bool fresh_ = false;              // loaded paused at its start, not played yet
    bool takenOver_ = false;          // taken over while playing, Play not yet called
    std::uint64_t takenId_ = 0;       // the playlist entry of the file taken over
    std::optional<double> length_;    // of the open file, when known
    bool paused_ = false;             // the running play is held
    std::optional<double> heldAt_;    // its position when the pause came
    qint64 pausedAt_ = 0;             // when the pause came (Now's clock)
    unsigned joinBounds_ = 0;         // counts armings of the join bound: only the last one counts

    // What the events have told about the playlist entries. Recorded by
    // entry, so the order of a command's reply and the entry's own events
    // does not matter.
    struct End {
        int reason = 0;
        int error = 0;
    };
    std::uint64_t startedId_ = 0;     // the last entry that started loading
    std::uint64_t fileLoadedId_ = 0;  // the last entry that finished loading
    std::uint64_t reconfigId_ = 0;    // the entry of the last VIDEO_RECONFIG
    unsigned reconfigs_ = 0;          // VIDEO_RECONFIG events so far
    bool opening_ = false;            // inside Open: entry ends are recorded
    std::unordered_map<std::uint64_t, End> openEnds_;
    std::uint64_t loadingId_ = 0;     // the entry a synchronous Open waits for
    std::uint64_t loadedId_ = 0;      // the entry that holds the open file, 0 once it ended

    // The running play: its playlist entry, 0 when none runs.
    std::uint64_t playId_ = 0;
    // How the running play's sound ends once its decoding has ended.
    enum class Tail {
        None,      // still decoding
        Idle,      // nothing follows: libmpv drains the output, then goes idle
        Join,      // the following file is decoding: its first sample is the end
    };
    Tail tail_ = Tail::None;
    std::optional<double> duration_;  // of the running play, once known and not short
    bool nearEndSent_ = false;
    bool decodedToEnd_ = false;       // the open file's decoding ended while nobody played it (taken over)
    bool drained_ = false;            // ... and its sound has ended too

    // The files queued behind the running play, in playlist order.
    struct Following {
        std::uint64_t id = 0;
        const void* owner = nullptr;  // null for the closing silence
        QString name;
        EngineSource source;
        std::function<bool()> stillWanted;
        bool started = false;         // libmpv has begun loading it: it is in the output
        bool loaded = false;          // and has loaded it
        bool decodedToEnd = false;
        bool drained = false;         // decoded to the end and heard to the end
        bool failed = false;          // did not load
        bool standIn = false;         // did not open: the closing silence plays in its place
        std::optional<qint64> startsAt;  // when its first sample is heard (Now's clock)
    };
    std::deque<Following> queue_;
    Following* Find(std::uint64_t id);
    std::uint64_t droppedId_ = 0;     // a following file removed before it started
    std::uint64_t endedId_ = 0;       // the entry of the last END_FILE
    std::uint64_t askedFor_ = 0;      // the entry whose follower the owner was asked for
    bool closed_ = true;              // nothing more may be queued behind the running play
    std::uint64_t heldHook_ = 0;      // a hook held until the owner names what follows
    bool askingStart_ = false;        // an audio position question is out
    bool openShort_ = false;          // the open file is short (or of unknown length) and has no video
    double openLength_ = 0.0;         // its length in seconds, 0 when unknown
    double heldAhead_ = 0.0;          // sound ready while the start is held, in seconds
    bool startHeld_ = false;          // played, but held paused until what follows is queued
    QElapsedTimer clock_;
    QTimer joinTimer_;                // fires when the following file's first sample is heard
    QTimer checkTimer_;               // asks whether the following file is still wanted as the join nears
    QTimer holdTimer_;                // bounds the wait for the owner's answer

    std::chrono::milliseconds openTimeout_ = kOpenTimeout;

    bool warmed_ = false;
    std::uint64_t warmId_ = 0;        // the silence loaded by Warm, until its output is settled
    std::function<void()> onWarm_;    // what Warm was told to call then
};

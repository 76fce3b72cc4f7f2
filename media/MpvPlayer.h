#pragma once
// The one libmpv core of the program and the play logic on top of it.
//
// Both devices play through it: the libmpv device hands it file paths, the
// MIDI device a URL of its own stream protocol. One file is open at a time,
// for one owner (the device that opened it).
//
// Threads: every call is made on the window thread, which is also the thread
// that renders the picture (see VideoOutput). libmpv's wakeup callback only
// posts a drain to the window thread; events are taken with mpv_wait_event on
// the window thread only. Nothing calls libmpv from a callback.
//
// The window thread never blocks on the libmpv core: while the core shows a
// frame it may wait for that frame to be rendered, and a synchronous call
// from the rendering thread would then stall both (libmpv breaks such a
// deadlock only by a 0.2 s timeout). So every request is asynchronous, and
// where an operation must complete before returning (Open, Stop, Close) the
// window thread waits for the reply event in short slices, rendering any
// frame announced meanwhile.
//
// A play's end is reported through `ended`, queued on the window thread:
// Successful when the file played to its end (after the sound has been
// output: gapless audio is off), Failure when it failed while playing or made
// no progress for the stall bound. Stop and Close end a play silently.
//
// Plays after the first of an open file load it again (replacing the stopped
// or finished entry): every play then has its own playlist entry, so an end
// event that belongs to an earlier play can never be taken for this one.

#include "MediaDevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

struct mpv_handle;
struct mpv_event;
class QWidget;
class QRect;
class VideoOutput;

class MpvPlayer : public QObject {
    Q_OBJECT
public:
    // Creates and starts the libmpv core; throws Exception when it cannot.
    MpvPlayer();
    ~MpvPlayer() override;

    mpv_handle* Handle() const { return mpv_; }

    // Loads `target` (an absolute path's bytes, or a URL of a registered
    // stream protocol) paused at its start and waits, bounded by the open
    // timeout, until it is ready. Closes what was open first. Throws
    // Exception when it cannot be opened; nothing is open then. `options`
    // are libmpv per-file options ("name=value,..."), for this file only.
    void Open(const QByteArray& target, const void* owner, const QByteArray& options = {});

    // Starts a play from the start; returns at once. Throws EMediaNotOpen
    // when nothing is open and Exception when libmpv refuses the load.
    void Play();

    // Stops the current play (paused; the file stays open). No end report.
    void Stop();

    // Unloads the open file. No end report. Nothing when nothing is open.
    void Close();

    bool IsOpenBy(const void* owner) const { return open_ && owner_ == owner; }
    bool HasVideo() const { return open_ && hasVideo_; }
    QSize NaturalSize() const { return HasVideo() ? naturalSize_ : QSize(); }

    void SetDisplay(QWidget* panel);
    void SetDisplayRect(const QRect& area);

    // Called, queued on the window thread, when a play ends by itself.
    std::function<void(NotifyReason)> ended;

    // Bounds; the defaults are what the program uses, tests shorten them.
    void SetOpenTimeout(std::chrono::milliseconds timeout) { openTimeout_ = timeout; }
    void SetStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }

    static constexpr std::chrono::milliseconds kOpenTimeout{10000};
    static constexpr std::chrono::milliseconds kStallTimeout{10000};

private:
    struct Reply {
        int error = 0;
        std::int64_t integer = 0;  // an INT64 property, or a loadfile's playlist entry
        bool hasInteger = false;
        double number = 0.0;       // a DOUBLE property
        bool hasNumber = false;
    };

    static void OnWakeup(void* self);
    void DrainEvents();
    void HandleEvent(const mpv_event& event);
    template <typename Done>
    bool WaitUntil(Done done, const QElapsedTimer& clock, std::chrono::milliseconds bound);

    // Asynchronous requests; Await waits (bounded) for the reply of one.
    std::uint64_t NewRequest();
    std::uint64_t LoadFile(const QByteArray& target, const QByteArray& options);
    std::uint64_t Command(std::initializer_list<const char*> args, bool awaited = false);
    std::uint64_t SetPause(bool pause, bool awaited = false);
    std::uint64_t GetProperty(const char* name, int format);
    std::optional<Reply> Await(std::uint64_t request, const QElapsedTimer& clock, std::chrono::milliseconds bound);
    std::optional<Reply> Await(std::uint64_t request);

    void ReportEnd(NotifyReason reason);
    void CheckProgress();
    void OnPosition(const Reply& reply);
    void ReadVideoFacts(const QElapsedTimer& clock);
    void UseAudioOutput();

    mpv_handle* mpv_ = nullptr;
    std::unique_ptr<VideoOutput> video_;
    std::atomic<bool> drainPosted_{false};

    // The open file.
    bool open_ = false;
    const void* owner_ = nullptr;
    QByteArray target_;
    QByteArray options_;
    bool hasVideo_ = false;
    QSize naturalSize_;
    bool fresh_ = false;              // loaded paused at its start, not played yet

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

    // The running play.
    bool playing_ = false;
    std::uint64_t playId_ = 0;        // its playlist entry
    std::uint64_t playGeneration_ = 0;  // bumped by every Play, Stop, Close, Open
    QTimer watchdog_;
    QElapsedTimer sinceProgress_;
    std::optional<double> lastPosition_;
    std::uint64_t positionRequest_ = 0;  // the watchdog's position query in flight

    // Replies awaited: requested ids, and the replies that have come.
    std::uint64_t nextRequest_ = 1;
    std::unordered_set<std::uint64_t> awaited_;
    std::unordered_map<std::uint64_t, Reply> replies_;

    // The audio output that worked last (libmpv's current-ao), and the list
    // of outputs in effect.
    QByteArray workingOutput_;
    QByteArray outputList_;
    QElapsedTimer sinceNullFirst_;

    std::chrono::milliseconds openTimeout_ = kOpenTimeout;
    std::chrono::milliseconds stallTimeout_ = kStallTimeout;
};

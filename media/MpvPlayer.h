#pragma once
// The play logic on top of the libmpv core (MpvEngine): opens one file at a
// time, plays it, stops and closes it, and reports the end of each play.
//
// Both devices play through it: they hand it an EngineSource (a path's bytes
// or a URL of our MIDI stream protocol, with per-file options). One file is
// open at a time, for one owner (the device that opened it).
//
// A play's end is reported through `ended`, called on the window thread from
// the event pump: Successful when the file played to its end (after the
// sound has been output: gapless audio is off), Failure when it failed while
// playing or made no progress for the stall bound. Stop and Close end a play
// silently. Whether an engine event belongs to the running play is decided
// in one place: the play's playlist entry (every play loads its own entry,
// so an end that belongs to an earlier play can never be taken for it).

#include "EngineSource.h"
#include "MediaDevice.h"

#include <QByteArray>
#include <QObject>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

struct mpv_event;
struct mpv_handle;
class AudioOutputPolicy;
class MpvEngine;
class QElapsedTimer;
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

    // Called on the window thread when a play ends by itself.
    std::function<void(NotifyReason)> ended;

    // Bounds; the defaults are what the program uses, tests shorten them.
    void SetOpenTimeout(std::chrono::milliseconds timeout) { openTimeout_ = timeout; }
    void SetStallTimeout(std::chrono::milliseconds timeout);

    static constexpr std::chrono::milliseconds kOpenTimeout{10000};

private:
    void OnEvent(const mpv_event& event);
    void ReadVideoFacts(const QElapsedTimer& clock);
    void UseAudioOutput();
    void ReportEnd(NotifyReason reason);
    void OnStall();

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

    std::chrono::milliseconds openTimeout_ = kOpenTimeout;
};

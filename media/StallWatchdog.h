#pragma once
// Ends a play that has stopped making progress.
//
// A play of a local file moves its position every frame; one that has not
// moved for the stall bound (10 s: far beyond any decoder start or a slow
// disk, yet short enough that a run soon moves on) has hung: an audio output
// that stopped consuming, a file that blocks on reading, a load that never
// finishes. The watchdog asks for the position now and then (`ask`, answered
// later through Position) and calls `stalled` once when it has not changed
// for the bound. Window thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class StallWatchdog : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{250};
    static constexpr std::chrono::milliseconds kStallTimeout{10000};

    StallWatchdog(std::function<void()> ask, std::function<void()> stalled);

    void Start();  // a play begins: progress counts from now
    void Stop();   // the play is over; a late answer is ignored
    bool Running() const { return running_; }
    // A paused play makes no progress and has not stalled: while held, the
    // position is still asked for (the owner's ticks go on) but no stall is
    // counted; progress counts again from the release.
    void SetHeld(bool held);

    // The answer to `ask`: the play position, or nothing when there is none.
    void Position(std::optional<double> seconds);

    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    void Tick();

    std::function<void()> ask_;
    std::function<void()> stalled_;
    QTimer timer_;
    QElapsedTimer sinceProgress_;
    std::optional<double> last_;
    bool running_ = false;
    bool asking_ = false;  // one question at a time
    bool held_ = false;
    std::chrono::milliseconds timeout_ = kStallTimeout;
};

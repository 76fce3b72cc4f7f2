#include "StallWatchdog.h"

#include <utility>

StallWatchdog::StallWatchdog(std::function<void()> ask, std::function<void()> stalled)
    : ask_(std::move(ask)), stalled_(std::move(stalled)) {
    timer_.setInterval(kInterval);
    connect(&timer_, &QTimer::timeout, this, &StallWatchdog::Tick);
}

void StallWatchdog::Start() {
    running_ = true;
    held_ = false;
    asking_ = false;
    last_.reset();
    sinceProgress_.start();
    timer_.start();
}

void StallWatchdog::Stop() {
    running_ = false;
    asking_ = false;
    timer_.stop();
}

void StallWatchdog::SetHeld(bool held) {
    held_ = held;
    sinceProgress_.start();
}

void StallWatchdog::Tick() {
    // The position is asked for, never waited for: the answer is judged when
    // it comes.
    if (!running_) return;
    if (held_) sinceProgress_.start();
    if (asking_) {
        // No answer at all (the core is stuck in a load) counts as no progress.
        if (sinceProgress_.elapsed() >= timeout_.count()) {
            Stop();
            stalled_();
        }
        return;
    }
    asking_ = true;
    ask_();
}

void StallWatchdog::Position(std::optional<double> seconds) {
    if (!running_ || !asking_) return;
    asking_ = false;
    if (held_) sinceProgress_.start();
    if (seconds != last_) {
        last_ = seconds;
        sinceProgress_.start();
        return;
    }
    if (sinceProgress_.elapsed() < timeout_.count()) return;
    Stop();
    stalled_();
}

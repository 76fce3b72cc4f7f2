#pragma once
// Wakes a receiver's thread from any thread, with at most one wake-up queued
// at a time: libmpv may signal thousands of times while the window thread is
// busy, and all of them are served by the one queued call.
//
// Post may be called from any thread; the function runs on the receiver's
// thread. The object must live as long as its receiver (make it a member):
// a wake-up still queued when the receiver is destroyed is dropped by Qt.

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <utility>

class CoalescedWakeup {
public:
    CoalescedWakeup(QObject* receiver, std::function<void()> run) : receiver_(receiver), run_(std::move(run)) {}
    CoalescedWakeup(const CoalescedWakeup&) = delete;
    CoalescedWakeup& operator=(const CoalescedWakeup&) = delete;

    void Post() {
        if (posted_.exchange(true)) return;
        QMetaObject::invokeMethod(
            receiver_,
            [this] {
                // Cleared first: a signal that comes while run_ works queues
                // the next wake-up instead of being lost.
                posted_ = false;
                run_();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* receiver_;
    std::function<void()> run_;
    std::atomic<bool> posted_{false};
};

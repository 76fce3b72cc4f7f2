/*
 * Runs a callback once, after a window's first paint or a time limit: a watcher, child of that
 * window, filters its events, and both the paint and the timer end in Fire.
 */
#include "FirstPaint.h"

#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

FirstPaint::FirstPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {}

void FirstPaint::Then(QWidget* window, std::function<void()> then, int bound) {
    auto* watcher = new FirstPaint(window, std::move(then));
    window->installEventFilter(watcher);
    QTimer::singleShot(bound, watcher, [watcher] { watcher->Fire(); });
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && then_) {
        // Queued, so the paint itself (and its flush to the screen) ends first.
        QMetaObject::invokeMethod(this, [this] { Fire(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaint::Fire() {
    if (!then_) return;
    parent()->removeEventFilter(this);
    const std::function<void()> then = std::move(then_);
    // A moved-from std::function may still hold a target; emptying it makes later queued or timer
    // calls return at the check above.
    then_ = nullptr;
    then();
}

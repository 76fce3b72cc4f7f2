#pragma once
// Start-up work that the first picture of the window does not need (the
// desktop bus, the media libraries) waits until that picture has been
// painted: the window appears as fast as a bare one, and the rest follows
// in idle time a moment later.

#include <QObject>

#include <functional>

class QWidget;

class FirstPaint : public QObject {
public:
    // Calls `then` once, on the window thread, right after `window` has been
    // painted for the first time, or after `bound` ms if it never is (a
    // platform that shows nothing, a window started minimised). Owned by
    // `window`.
    static void Then(QWidget* window, std::function<void()> then, int bound = 1000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaint(QWidget* window, std::function<void()> then);
    void Fire();

    std::function<void()> then_;
};

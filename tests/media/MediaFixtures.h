#pragma once
// The generated media fixtures and small helpers the media suites share.

#include "TMediaPlayer.h"

#include <QByteArray>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

class QEventLoop;

// Notifications in the order they came. (A std::vector: comparing two empty
// QLists trips the undefined-behaviour sanitizer inside Qt.)
using Reasons = std::vector<NotifyReason>;

// Show display rectangles and reasons in test failures.
void PrintTo(const TRect& r, std::ostream* os);
void PrintTo(NotifyReason reason, std::ostream* os);

// The directory holding the fixtures of tests/fixtures/make-media.sh: the one
// named by SORVANTA_MEDIA_FIXTURES (CTest generates them once for all
// suites), or else a temporary one generated on first use.
QString FixtureDir();
QString Fixture(const QString& name);

// A fresh temporary directory for one test's own files, removed at exit.
QString ScratchDir();

// Writes bytes to a file (raw path bytes), replacing it.
void WriteFile(const QByteArray& path, const QByteArray& content);
QByteArray ReadFile(const QString& path);

// Records every Notify of a player with its reason.
class NotifyLog {
public:
    explicit NotifyLog(TMediaPlayer& player);
    // Waits (running the event loop) until `count` notifications have come,
    // at most `timeoutMs`; true when they have.
    bool WaitFor(int count, int timeoutMs);
    int Count() const { return int(reasons.size()); }
    // The i-th notification, if it came.
    std::optional<NotifyReason> At(std::size_t i) const {
        return i < reasons.size() ? std::optional(reasons[i]) : std::nullopt;
    }
    Reasons reasons;

private:
    QEventLoop* loop_ = nullptr;
};

// A run over `files` as the window drives one: each notification opens and
// plays the next file, and the owner answers which file follows from its
// position. Returns the reasons of the notifications that came; `ended`
// receives the file whose play each one ended, and `halted` the position of
// a file that failed to open (the run halts there, as the window's does).
// `onStart` and `onEnd` are called with a file's position as its play starts
// and as its notification comes.
Reasons RunChain(TMediaPlayer& player, const QStringList& files, int timeoutMs,
                 const std::function<void(int)>& onStart = {}, QStringList* ended = nullptr,
                 int* halted = nullptr, const std::function<void(int)>& onEnd = {});

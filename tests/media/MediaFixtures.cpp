/*
 * Supplies media test suites with fixture files, scratch directories, readable failure output and
 * two ways to follow a player's notifications. Fixture paths resolve through one directory, chosen
 * on first use and cached for the rest of the process. NotifyLog records reasons passively and can
 * wait for a cumulative count, while RunChain drives a whole playlist from inside the notification
 * handler. Both depend on the Qt event loop running, which they do themselves while waiting.
 */
#include "MediaFixtures.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

QString Generate() {
    static std::unique_ptr<QTemporaryDir> dir;
    // Replacing the static pointer deletes the directory of an earlier failed attempt; the last
    // one lives until static destruction, so the returned path stays usable.
    dir = std::make_unique<QTemporaryDir>();
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("sh"), {QStringLiteral(SORVANTA_FIXTURE_SCRIPT), dir->path()});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
        throw std::runtime_error("generating the media fixtures failed");
    }
    return dir->path();
}

} // namespace

QString FixtureDir() {
    // Initialised once. If Generate throws, the static stays uninitialised and the next call tries
    // again.
    static const QString dir = [] {
        QString given = qEnvironmentVariable("SORVANTA_MEDIA_FIXTURES");
        if (!given.isEmpty() && QFile::exists(given + QStringLiteral("/song.mid"))) return given;
        return Generate();
    }();
    return dir;
}

void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

void PrintTo(NotifyReason reason, std::ostream* os) {
    switch (reason) {
    case NotifyReason::Successful: *os << "Successful"; break;
    case NotifyReason::Superseded: *os << "Superseded"; break;
    case NotifyReason::Aborted: *os << "Aborted"; break;
    case NotifyReason::Failure: *os << "Failure"; break;
    }
}

QString Fixture(const QString& name) { return FixtureDir() + QLatin1Char('/') + name; }

QString ScratchDir() {
    // Holds each directory open until exit. Every call adds a new one, so a test must keep the
    // returned path to reach the same files again.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

void WriteFile(const QByteArray& path, const QByteArray& content) {
    FILE* f = std::fopen(path.constData(), "wb");
    // A fatal assertion only returns from this function, which must therefore be void; the caller
    // carries on.
    ASSERT_NE(f, nullptr) << path.constData();
    if (!content.isEmpty()) std::fwrite(content.constData(), 1, std::size_t(content.size()), f);
    std::fclose(f);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // An unopenable file gives the same empty result as an empty one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

NotifyLog::NotifyLog(TMediaPlayer& player) {
    // The connection lasts as long as the player and captures this, so the log must stay in place
    // while the player can notify.
    QObject::connect(&player, &TMediaPlayer::Notify, &player, [this](NotifyReason reason) {
        reasons.push_back(reason);
        if (loop_) loop_->quit();
    });
}

bool NotifyLog::WaitFor(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Counts from the log's creation: with one reason already recorded, WaitFor(3, ...) needs two
    // more.
    while (Count() < count) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop is local to this pass, so the handler must not keep its address.
        loop_ = nullptr;
    }
    return true;
}

// A run over `files` as the window drives one: each notification opens and
// plays the next file, and the owner answers which file follows from its
// position. Returns the reasons of the notifications that came; `ended`
// receives the file whose play each one ended, and `halted` the position of
// a file that failed to open (the run halts there, as the window's does).
Reasons RunChain(TMediaPlayer& player, const QStringList& files, int timeoutMs,
                 const std::function<void(int)>& onStart, QStringList* ended, int* halted,
                 const std::function<void(int)>& onEnd) {
    int at = 0;
    Reasons reasons;
    int expected = int(files.size());
    player.SetFollowing([&](int ahead) { return at + ahead < files.size() ? files[at + ahead] : QString(); });
    auto start = [&] {
        player.SetFileName(files[at]);
        try {
            player.Open();
        } catch (const Exception&) {
            if (halted) *halted = at;
            // Files before this one have each notified, so failing at position 2 leaves two
            // reasons to expect and ends the wait.
            expected = at;
            return;
        }
        player.Play();
        if (onStart) onStart(at);
    };
    QObject context;
    QObject::connect(&player, &TMediaPlayer::Notify, &context, [&](NotifyReason reason) {
        reasons.push_back(reason);
        // Must be read before start() sets the next file name; likewise onEnd needs the position
        // before it is incremented.
        if (ended) ended->push_back(player.FileName());
        if (onEnd) onEnd(at);
        if (++at < files.size()) start();
    });
    start();
    QElapsedTimer clock;
    clock.start();
    while (int(reasons.size()) < expected && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Nothing more may follow.
    const qint64 settle = clock.elapsed() + 500;
    while (clock.elapsed() < settle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // The callback refers to locals of this function, so it is removed before they go out of
    // scope.
    player.SetFollowing({});
    player.Close();
    return reasons;
}

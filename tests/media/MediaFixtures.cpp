#include "MediaFixtures.h"

#include <QCoreApplication>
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
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

void WriteFile(const QByteArray& path, const QByteArray& content) {
    FILE* f = std::fopen(path.constData(), "wb");
    ASSERT_NE(f, nullptr) << path.constData();
    if (!content.isEmpty()) std::fwrite(content.constData(), 1, std::size_t(content.size()), f);
    std::fclose(f);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

NotifyLog::NotifyLog(TMediaPlayer& player) {
    QObject::connect(&player, &TMediaPlayer::Notify, &player, [this](NotifyReason reason) {
        reasons.push_back(reason);
        if (loop_) loop_->quit();
    });
}

bool NotifyLog::WaitFor(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (Count() < count) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        loop.exec();
        loop_ = nullptr;
    }
    return true;
}

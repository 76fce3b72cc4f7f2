#pragma once
// A scripted media device for the window tests: records every call, fails
// the opens it is told to, reports a picture size for video files, and lets
// the test end the current play as if it had reached its end.

#include "MediaDevice.h"
#include "Exception.h"

#include <QFileInfo>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

struct FakeMediaScript {
    QStringList calls;             // "open name", "play", "stop", "close", "pause", "resume"
    QSet<QString> failingOpens;    // file names (last path component) that fail to open
    QSize videoSize{320, 240};     // natural size of every video file
    QString openFile;              // absolute path of the open file, "" when none
    bool playing = false;
    bool paused = false;
    std::optional<double> position;  // of every play
    std::optional<double> length;    // of every file
    double volume = -1;              // the last volume set, -1 before any
    QRect displayRect;
    QStringList runs;              // what the provider was told: "starts", "starts midi", "ended"
    // Runs at each open, before it succeeds or fails (e.g. to look at the windows).
    std::function<void(const QString&)> onOpen;
};

class FakeDevice : public MediaDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeMediaScript> script) : s_(std::move(script)) {}

    void Open(const QString& path) override {
        const QString name = QFileInfo(path).fileName();
        s_->calls << QStringLiteral("open ") + name;
        if (s_->onOpen) s_->onOpen(path);
        if (s_->failingOpens.contains(name)) throw Exception(QStringLiteral("cannot open ") + name);
        s_->openFile = path;
        s_->playing = s_->paused = false;
    }
    void Play() override {
        s_->calls << QStringLiteral("play");
        s_->playing = true;
        s_->paused = false;
    }
    void Stop() override {
        s_->calls << QStringLiteral("stop");
        s_->playing = s_->paused = false;
    }
    void Close() override {
        s_->calls << QStringLiteral("close");
        s_->openFile.clear();
        s_->playing = s_->paused = false;
    }
    void SetPaused(bool paused) override {
        if (!s_->playing) return;
        s_->calls << QString::fromLatin1(paused ? "pause" : "resume");
        s_->paused = paused;
    }
    bool Paused() const override { return s_->paused; }
    std::optional<double> Position() const override { return s_->playing ? s_->position : std::nullopt; }
    std::optional<double> Duration() const override { return s_->openFile.isEmpty() ? std::nullopt : s_->length; }
    void SetVolume(double gain) override { s_->volume = gain; }
    bool HasVideo() const override {
        return MediaKinds::IsVideoExtension(MediaKinds::ExtractFileExt(s_->openFile));
    }
    QSize NaturalSize() const override { return HasVideo() ? s_->videoSize : QSize(); }
    void SetDisplay(QWidget*) override {}
    void SetDisplayRect(const QRect& area) override { s_->displayRect = area; }

    FakeMediaScript& Script() { return *s_; }

    // The current play reaches its end.
    void EndPlay() {
        if (!s_->playing) return;
        s_->playing = false;
        if (Finished) Finished(NotifyReason::Successful);
    }

private:
    std::shared_ptr<FakeMediaScript> s_;
};

class FakeProvider : public DeviceProvider {
public:
    explicit FakeProvider(FakeDevice* device) : device_(device) {}
    MediaDevice* DeviceFor(MediaKinds::Device) override { return device_; }
    void RunStarts(bool midi) override { device_->Script().runs << (midi ? "starts midi" : "starts"); }
    void RunEnded() override { device_->Script().runs << "ended"; }

private:
    FakeDevice* device_;  // owned by the test
};

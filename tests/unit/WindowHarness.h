#pragma once
// Both windows built from their layouts on the offscreen platform, the
// message boxes recorded instead of shown, and an event pump that measures
// how long the window thread was ever kept from its events. Where the media
// devices come from is the parameter:
//
//   WindowHarness  the scripted device of FakeMedia.h (the window tests)
//   RealWindows    the real devices, libmpv and FluidSynth, loaded as the
//                  program loads them (the robustness tests)

#include "ControlStates.h"
#include "FakeMedia.h"
#include "FileNames.h"
#include "QtPrinters.h"
#include "RecordingNotifier.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Runs `done` checks between event batches until it holds or `timeoutMs`
// passes; a heartbeat timer makes sure the wait wakes up at least every
// 20 ms, so the time one batch takes is how long a handler held the thread.
class Pump {
public:
    Pump() {
        heartbeat_.setInterval(20);
        QObject::connect(&heartbeat_, &QTimer::timeout, [] {});
    }

    bool Until(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        heartbeat_.start();
        bool ok = done();
        while (!ok && clock.elapsed() < timeoutMs) {
            QElapsedTimer batch;
            batch.start();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest_ = std::max(longest_, batch.elapsed());
            ok = done();
        }
        heartbeat_.stop();
        return ok;
    }

    void For(int ms) { Until([] { return false; }, ms); }

    // Times one direct call (a click) the same way.
    template <typename F>
    void Call(F&& f) {
        QElapsedTimer batch;
        batch.start();
        f();
        longest_ = std::max(longest_, batch.elapsed());
    }

    qint64 Longest() const { return longest_; }

private:
    QTimer heartbeat_;
    qint64 longest_ = 0;
};

// The scripted device: records every call, fails the opens it is told to,
// and ends the current play when the test says so.
struct ScriptedDevices {
    std::shared_ptr<FakeMediaScript> script = std::make_shared<FakeMediaScript>();
    FakeDevice device{script};

    std::unique_ptr<DeviceProvider> Provider() { return std::make_unique<FakeProvider>(&device); }

    // The current play reaches its end and its notification is handled.
    void EndPlay() {
        device.EndPlay();
        QCoreApplication::processEvents();
    }

    QStringList TakeCalls() {
        QStringList calls = script->calls;
        script->calls.clear();
        return calls;
    }
};

// The devices the program itself uses: the component keeps its own provider
// (the device plugin, loaded in the background).
struct RealDevices {
    std::unique_ptr<DeviceProvider> Provider() { return nullptr; }
};

template <typename Devices>
class TestWindows : public Devices {
public:
    TestWindows() {
        // Every window starts in a directory that outlives the test's own.
        SetCurrentDirectory(QDir::tempPath());
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>();
        form1->BindVideoWindow(form2.get());
        if (std::unique_ptr<DeviceProvider> provider = this->Provider())
            form1->MediaPlayer1->SetDeviceProvider(std::move(provider));
        form1->show();
    }
    ~TestWindows() {
        SetCurrentDirectory(QDir::tempPath());
        form1.reset();
        form2.reset();
    }
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    // Creates empty files in a new directory and opens it in the browsing
    // controls; returns the directory.
    QString OpenFolder(const QStringList& names) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        QString path = dirs.back()->path();
        for (const QString& name : names) {
            QFile f(path + QLatin1Char('/') + name);
            f.open(QIODevice::WriteOnly);
        }
        form1->DirectoryListBox1->SetDirectory(path);
        return path;
    }

    // Opens `dir` in the browsing controls, also when it is already the
    // current one (a fresh listing): through its parent, as a user would.
    void OpenFresh(const QString& dir) {
        form1->DirectoryListBox1->SetDirectory(dir + QStringLiteral("/.."));
        form1->DirectoryListBox1->SetDirectory(dir);
    }

    QStringList Listed() const {
        QStringList names;
        for (int i = 0; i < form1->FileListBox1->Count(); ++i) names << form1->FileListBox1->Item(i);
        return names;
    }

    // Delivers queued notifications, as the message loop would.
    void Deliver() { QCoreApplication::processEvents(); }

    RecordingNotifier notes;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    Pump pump;
};

using WindowHarness = TestWindows<ScriptedDevices>;
using RealWindows = TestWindows<RealDevices>;

// The run state the main window's flags say it is in.
inline State StateOf(const TForm1& f) {
    return f.FolderRunning ? State::Folder : f.PlaylistRunning ? State::Playlist : State::Idle;
}

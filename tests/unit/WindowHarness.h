#pragma once
// Both windows built from their layouts on the offscreen platform, with the
// scripted media device in place of the real ones and the message boxes
// recorded instead of shown.

#include "FakeMedia.h"
#include "FileNames.h"
#include "QtPrinters.h"
#include "RecordingNotifier.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

class WindowHarness {
public:
    WindowHarness() : script(std::make_shared<FakeMediaScript>()), device(script) {
        // Every window starts in a directory that outlives the test's own.
        SetCurrentDirectory(QDir::tempPath());
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>();
        form1->BindVideoWindow(form2.get());
        form1->MediaPlayer1->SetDeviceProvider(std::make_unique<FakeProvider>(&device));
    }
    ~WindowHarness() {
        SetCurrentDirectory(QDir::tempPath());
        form1.reset();
        form2.reset();
    }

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

    // Delivers queued notifications, as the message loop would.
    void Deliver() { QCoreApplication::processEvents(); }

    // The current play reaches its end and its notification is handled.
    void EndPlay() {
        device.EndPlay();
        Deliver();
    }

    QStringList TakeCalls() {
        QStringList calls = script->calls;
        script->calls.clear();
        return calls;
    }

    RecordingNotifier notes;
    std::shared_ptr<FakeMediaScript> script;
    FakeDevice device;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
};

#pragma once
// Both windows built from their layouts on the offscreen platform with the
// REAL media devices (libmpv, FluidSynth), the message boxes recorded instead
// of shown, and an event pump that measures how long the window thread was
// ever kept from its events.

#include "ControlStates.h"
#include "FileNames.h"
#include "QtPrinters.h"
#include "RecordingNotifier.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace robustness {

inline State StateOf(const TForm1& f) {
    return f.FolderRunning ? State::Folder : f.PlaylistRunning ? State::Playlist : State::Idle;
}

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

class RealWindows {
public:
    RealWindows() {
        SetCurrentDirectory(QDir::tempPath());
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>();
        form1->BindVideoWindow(form2.get());
        form1->show();
    }
    ~RealWindows() {
        SetCurrentDirectory(QDir::tempPath());
        form1.reset();
        form2.reset();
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

    RecordingNotifier notes;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    Pump pump;
};

// One entry of the generated corpus's manifest.
struct CorpusEntry {
    QByteArray name;   // bytes on disk
    QString kind;
    QString expect;    // play, fail, either, long, unlisted
};

struct Corpus {
    QString root;    // OUTDIR of make-corpus.py
    QString dir;     // the hostile folder
    QString decoy;   // the file nothing may open
    QString good;    // the good fixtures
    std::vector<CorpusEntry> entries;

    const CorpusEntry* Find(const QString& decodedName) const {
        for (const CorpusEntry& e : entries)
            if (DecodeFileName(e.name) == decodedName) return &e;
        return nullptr;
    }
};

// The corpus named by `variable` (set by CTest), or one generated now into
// `fallback` when the variable is unset (a run by hand).
inline Corpus LoadCorpus(const char* variable, const QString& fallback) {
    QString root = qEnvironmentVariable(variable);
    if (root.isEmpty()) {
        root = fallback;
        const QByteArray script = QByteArray(SORVANTA_SOURCE_DIR) + "/tests/robustness/make-corpus.py";
        const QByteArray command = "/usr/bin/python3 '" + script + "' --small '" + EncodeFileName(root) + "'";
        if (std::system(command.constData()) != 0) ADD_FAILURE() << "make-corpus.py failed";
    }
    Corpus c;
    c.root = root;
    QFile f(root + QStringLiteral("/manifest.json"));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no manifest in " << root.toStdString();
        return c;
    }
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    c.dir = doc.value(QStringLiteral("corpus")).toString();
    c.decoy = doc.value(QStringLiteral("decoy")).toString();
    c.good = doc.value(QStringLiteral("good")).toString();
    for (const auto& v : doc.value(QStringLiteral("files")).toArray()) {
        const QJsonObject o = v.toObject();
        c.entries.push_back({QByteArray::fromHex(o.value(QStringLiteral("name_hex")).toString().toLatin1()),
                             o.value(QStringLiteral("kind")).toString(), o.value(QStringLiteral("expect")).toString()});
    }
    return c;
}

} // namespace robustness

#pragma once
// The hostile corpus that make-corpus.py generates, read from its manifest.

#include "FileNames.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace robustness {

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

#pragma once
// What a media file becomes before the libmpv core loads it, and the step
// that makes it: the only thing in which the two devices differ.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct EngineSource {
    QByteArray target;         // an absolute path's bytes, or a URL of a stream protocol of ours
    QByteArray options;        // libmpv per-file options ("name=value,..."), for this file only
    std::shared_ptr<void> keep;  // what must live while the engine may read the source
    std::optional<double> seconds;  // the length, when the preparer knows it better than libmpv
};

class SourcePreparer {
public:
    virtual ~SourcePreparer() = default;
    // Checks the file and makes its source; throws Exception (with a
    // readable text) when the file cannot be played.
    virtual EngineSource Prepare(const QString& absolutePath) = 0;
};

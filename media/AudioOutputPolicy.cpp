/*
 * Builds the output list by moving the last working name to the front; a report to Working takes
 * effect only at the next ListForNextFile.
 */
#include "AudioOutputPolicy.h"

#include <QElapsedTimer>
#include <QList>

#include <utility>

AudioOutputPolicy::AudioOutputPolicy(std::function<qint64()> now, QByteArray outputs)
    : now_(std::move(now)), outputs_(std::move(outputs)), list_(outputs_) {
    if (!now_) {
        now_ = [] {
            static const QElapsedTimer clock = [] {
                QElapsedTimer c;
                c.start();
                return c;
            }();
            return clock.elapsed();
        };
    }
}

void AudioOutputPolicy::Working(const QByteArray& name) {
    if (!name.isEmpty()) working_ = name;
}

std::optional<QByteArray> AudioOutputPolicy::ListForNextFile() {
    // With "pipewire,pulse,alsa,null" and alsa working, this becomes "alsa,pipewire,pulse,null".
    QByteArray wanted = outputs_;
    if (!working_.isEmpty()) {
        wanted = working_;
        for (const QByteArray& name : outputs_.split(','))
            if (name != working_) wanted += ',' + name;
    }
    const bool nullFirst = wanted.startsWith("null,");
    if (nullFirst && list_.startsWith("null,") && now_() - nullFirstSince_ >= kRetry.count()) {
        // Time to look for a real output again.
        wanted = outputs_;
        // Were the name kept, the next call would put null first again without a new report from
        // Working.
        working_.clear();
    }
    if (wanted == list_) return std::nullopt;
    list_ = wanted;
    // Reached only when the list changes, so repeated calls do not restart the retry wait.
    if (list_.startsWith("null,")) nullFirstSince_ = now_();
    return list_;
}

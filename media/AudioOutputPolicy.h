#pragma once
// Which audio outputs libmpv tries, and in what order.
//
// Every file may open the audio output anew, and trying outputs that are not
// there costs several ms per file (ALSA also prints its complaints each
// time). So the output that worked last is tried first, the full list after
// it as the fallback. When that is the null output (no sound device at all),
// the full list is tried again now and then, so a sound server that starts
// later is found. The list is applied between files only: a change while a
// file plays would reopen its output.

#include <QByteArray>

#ifndef SORVANTA_AUDIO_OUTPUTS
#define SORVANTA_AUDIO_OUTPUTS "pipewire,pulse,alsa,null"
#endif

#include <chrono>
#include <functional>
#include <optional>

class AudioOutputPolicy {
public:
    // The outputs in order of preference; the null output keeps real time
    // when nothing else works. The build names the system's own (Windows'
    // is WASAPI: libmpv for Windows has none of the Linux ones).
    static constexpr char kOutputs[] = SORVANTA_AUDIO_OUTPUTS;
    // How often the full list is tried again while the null output is first.
    static constexpr std::chrono::milliseconds kRetry{30000};

    // `now` gives a monotonic time in ms; `outputs` the full list, in order
    // (tests pass their own clock, and each system's list).
    explicit AudioOutputPolicy(std::function<qint64()> now = {}, QByteArray outputs = kOutputs);

    // The output libmpv reports as working (its current-ao).
    void Working(const QByteArray& name);

    // The list to set before the next file, or nothing when the list in
    // effect is still right.
    std::optional<QByteArray> ListForNextFile();

    // The list in effect (what was last returned, at first the full list).
    const QByteArray& List() const { return list_; }

private:
    std::function<qint64()> now_;
    QByteArray outputs_;
    QByteArray working_;
    QByteArray list_;
    qint64 nullFirstSince_ = 0;
};

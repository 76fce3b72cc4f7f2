#pragma once
// The device for ".mid" files: FluidSynth renders the song, libmpv plays it
// (see MidiSynth). Open proves the file a well-formed Standard MIDI File
// first, because FluidSynth accepts any bytes and fails only later, silently.

#include "MediaDevice.h"

#include <QByteArray>

#include <cstddef>

class MidiSynth;
class MpvPlayer;

class MidiDevice final : public MediaDevice {
public:
    MidiDevice(MpvPlayer* player, MidiSynth* synth) : player_(player), synth_(synth) {}
    ~MidiDevice() override;

    void Open(const QString& absolutePath) override;
    void Play() override;
    void Stop() override;
    void Close() override;
    bool HasVideo() const override { return false; }
    QSize NaturalSize() const override { return QSize(); }
    void SetDisplay(QWidget*) override {}
    void SetDisplayRect(const QRect&) override {}

    // MIDI files larger than this are refused (real ones are kilobytes).
    static constexpr std::size_t kMaxFileBytes = std::size_t{16} * 1024 * 1024;

private:
    MpvPlayer* player_;
    MidiSynth* synth_;
    QByteArray url_;  // the song's stream while a file is open
};

#pragma once
// The device for sampled audio and video: every extension but ".mid". Plays
// files through the program's libmpv core, which it shares with the MIDI
// device (only one of them has a file open at a time).

#include "MediaDevice.h"

class MpvPlayer;

class MpvDevice final : public MediaDevice {
public:
    explicit MpvDevice(MpvPlayer* player) : player_(player) {}
    ~MpvDevice() override;

    void Open(const QString& absolutePath) override;
    void Play() override;
    void Stop() override;
    void Close() override;
    bool HasVideo() const override;
    QSize NaturalSize() const override;
    void SetDisplay(QWidget* panel) override;
    void SetDisplayRect(const QRect& area) override;

private:
    MpvPlayer* player_;
};

#pragma once
// A playback device behind TMediaPlayer: one per kind of media (sampled
// audio and video through libmpv, MIDI through FluidSynth). The component
// picks the device by the file's extension; the run logic never sees one.
//
// Every call is made on the window thread. A device reports the end of a
// play only through Finished, and only from the window thread (queued), never
// from inside a library callback.

#include "MediaKinds.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Why a play's completion notification was sent.
enum class NotifyReason { Successful, Superseded, Aborted, Failure };

class MediaDevice {
public:
    virtual ~MediaDevice() = default;

    // Opens an absolute path, paused at its start, and returns when it is
    // ready to play. Throws Exception (with a readable text) when the file
    // cannot be opened; nothing is open afterwards in that case.
    virtual void Open(const QString& absolutePath) = 0;

    // Starts playing the open file from its start and returns at once.
    // Throws Exception when the play is refused at once.
    virtual void Play() = 0;

    // Stops the current play and returns once it has stopped; the file stays
    // open. Finished is never called for a stopped play.
    virtual void Stop() = 0;

    // Closes the open file; nothing when nothing is open. Finished is never
    // called for a play that was running when Close was called.
    virtual void Close() = 0;

    // True when the open file has a picture (cover art does not count).
    virtual bool HasVideo() const = 0;

    // The picture's natural display size (pixel aspect applied); empty when
    // the open file has no video.
    virtual QSize NaturalSize() const = 0;

    // The panel the picture is drawn in; set once, before the first Open.
    virtual void SetDisplay(QWidget* panel) = 0;

    // Moves and stretches the picture to this area of the panel.
    virtual void SetDisplayRect(const QRect& area) = 0;

    // Joins without a gap (a device may leave both out: every file then opens
    // anew). PrepareNext queues `absolutePath` to follow the running play and
    // the files queued after it, at once when they end; false when the device
    // cannot (no play, the queue has ended); throws Exception when the file
    // cannot be played.
    // `stillWanted` tells, whenever asked, whether the owner still wants
    // that file next; one that is not is dropped before it is heard.
    virtual bool PrepareNext(const QString& absolutePath, std::function<bool()> stillWanted) {
        (void)absolutePath;
        (void)stillWanted;
        return false;
    }
    // How many of the files prepared are still queued. A device drops them
    // only from some place to the end (a file no longer wanted and all after
    // it), so they are the first ones prepared.
    virtual int PreparedCount() const { return 0; }
    // Nothing will follow the running play: a device may use that to find
    // its end more precisely.
    virtual void PrepareEnd() {}
    // Open for the prepared file: true when `absolutePath` is that file, the
    // play before it has ended and it is now the open file (playing from its
    // start since then; Play arms its end; HasVideo and NaturalSize tell of
    // it, its first picture drawn once SetDisplayRect places it). False
    // leaves everything as it was.
    virtual bool TakeOver(const QString& absolutePath) {
        (void)absolutePath;
        return false;
    }

    // Holds the running play where it is (true) or lets it go on from the
    // same sample (false). Only a running play pauses; Stop, Close and a
    // new Open or Play end a pause. A device without pause ignores it.
    virtual void SetPaused(bool paused) { (void)paused; }
    virtual bool Paused() const { return false; }

    // Where the running play stands and how long its file lasts, in
    // seconds; nothing when unknown (or nothing is open).
    virtual std::optional<double> Position() const { return std::nullopt; }
    virtual std::optional<double> Duration() const { return std::nullopt; }

    // The output's gain, linear in amplitude from 0 to 1; kept for every
    // later file of this device.
    virtual void SetVolume(double gain) { (void)gain; }

    // Set by TMediaPlayer: called on the window thread once the running play,
    // or the last file queued after it, is near its end: the time to prepare
    // what follows (a device without joins never calls it).
    std::function<void()> NearEnd;

    // Set by TMediaPlayer: called on the window thread when a play ends by
    // itself, with Successful (reached the end) or Failure (failed while
    // playing, or made no progress for too long).
    std::function<void(NotifyReason)> Finished;
};

// Hands out the device for a kind of file (MediaKinds::DeviceFor tells the
// kind by the extension). Owns the devices; they are created on first use
// and kept.
class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;
    virtual MediaDevice* DeviceFor(MediaKinds::Device kind) = 0;

    // Idle time once the window is up: get ready for the first file (start
    // the engine, open the sound output once), so that the first play
    // starts at once. Errors are left for the first Open to report.
    virtual void Warm() {}
    // A run starts; `midi`: it holds a MIDI entry. What such a run will need
    // loads in the background from now on.
    virtual void RunStarts(bool midi) { (void)midi; }
    // The run has ended: what only it needed is freed.
    virtual void RunEnded() {}
};

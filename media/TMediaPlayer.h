#pragma once
// The media player component the main window plays through.
//
// Contract (what the runs and the video window rely on):
//  * FileName is the path Open uses; a bare name resolves against the
//    process's current directory (and is handed to the device absolute).
//  * Open closes whatever is open, then opens FileName synchronously with the
//    device chosen by its extension (MediaKinds); throws Exception when it
//    cannot.
//  * Play starts from the start and returns at once. Every play ends in
//    exactly one Notify, later, on the window thread: reached the end,
//    stopped, superseded by an Open/Close, or failed. An error from Play
//    itself is stored in Error() and never thrown. A Play that the device
//    refuses at once still ends in a Failure notification, so a run moves
//    past an entry that opened but could not start. A Play with nothing open
//    starts no play: it stores the not-open error and sends no notification
//    (there is no play to end, and a run only plays what it has opened).
//  * Stop stops the current play synchronously; the file stays open and the
//    stopped play's Notify follows. Throws EMediaNotOpen when nothing is open.
//  * Close closes the open file; nothing when nothing is open.
//  * A notification is queued before the call that caused it returns, so it
//    is handled before any later click. A notification still queued when a
//    new play starts is delivered before that play begins, never after: an
//    old play's notification can never be taken for the new one's.
//  * Joins: once each play is near its end (at once for a short one), the
//    component asks its owner which file follows (SetFollowing; the run
//    answers by reading its list by position at that moment) and has the
//    device prepare it; while the files prepared are short, it asks for the
//    one after them in turn, so a run of short files is prepared as far
//    ahead as the sound already decoded reaches. When the next Open names
//    exactly the first prepared file once the play before it has ended, that
//    file, already playing since the previous sound ended, is taken over:
//    Open returns at once (with the display rectangle of its picture, as
//    after any open) and Play arms its end. Anything else (another name,
//    a stop, a close) drops everything prepared without a sound. The owner
//    is asked again until each join, so a list that changes meanwhile is
//    followed; a prepared file the owner no longer names is never heard.
//  * Pause holds the running play where it is (its sound stops, a picture
//    stays); Resume goes on from the same sample. A paused play has not
//    ended: its one notification comes when it ends after Resume, or when
//    Stop, Close or a new Play ends it (each of which also ends the pause).
//    A join that was already under way when the pause came is taken over
//    paused, so the pause holds the entry that follows too.
//  * Volume is linear in amplitude, 0 to 1, and holds for every later file.
//  * DisplayRect: after Open of a file with video, the natural picture size
//    at the origin. Reading gives an empty rectangle and writing does nothing
//    when no file with video is open.

#include "MediaDevice.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// A display rectangle as the windows size it: right and bottom exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit TMediaPlayer(QObject* parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }

    // The panel the picture is drawn in.
    void SetDisplay(QWidget* panel);
    QWidget* Display() const { return display_; }

    void Open();
    void Play();
    void Stop();
    void Close();

    bool IsOpen() const { return device_ != nullptr; }

    // Nothing when no play runs (or the device cannot pause).
    void Pause();
    void Resume();
    bool Paused() const;
    // Of the running play, in seconds; nothing when unknown or none runs.
    std::optional<double> Position() const;
    // Of the open file, in seconds; nothing when unknown or none is open.
    std::optional<double> Duration() const;
    void SetVolume(double gain);
    double Volume() const { return volume_; }
    // Text of the last error Play stored; empty when the last play started.
    QString Error() const { return error_; }

    TRect DisplayRect() const;
    void SetDisplayRect(const TRect& area);

    // The file `ahead` places after the running play (1: the next one), or
    // "" when none would; asked near the end of each play and again until
    // it ends.
    void SetFollowing(std::function<QString(int ahead)> following) { following_ = std::move(following); }

    // Gets the devices ready for the first file, in idle time after start-up
    // (see DeviceProvider::Warm). Never throws.
    void Warm();
    // A run starts (`midi`: it holds a MIDI entry) or has ended: the devices
    // load in the background what the run will need, and free it after.
    void RunStarts(bool midi);
    void RunEnded();

    // Replaces the real devices (tests). Takes ownership; must be called
    // while nothing is open.
    void SetDeviceProvider(std::unique_ptr<DeviceProvider> provider);

signals:
    // OnNotify: one per play, with the reason it ended.
    void Notify(NotifyReason reason);

private:
    // Ends the running play (if one runs) with its one notification. Stop,
    // Close and a superseding Play call it, and the device does when a play
    // ends by itself (devices report only the play that is running).
    void EndPlay(NotifyReason reason);
    void Post(NotifyReason reason);
    void DeliverPending();
    void PrepareFollowing();
    void TakeDisplayRect();
    bool StillFollows(quint64 serial) const;

    QString fileName_;
    QPointer<QWidget> display_;      // belongs to another window, which may go first
    std::unique_ptr<DeviceProvider> provider_;
    MediaDevice* device_ = nullptr;  // the device with a file open, or null
    QRect displayRect_;
    bool playing_ = false;           // a play is running and not yet notified
    std::deque<NotifyReason> pending_;
    bool drainQueued_ = false;
    QString error_;
    double volume_ = 1.0;
    std::function<QString(int)> following_;
    // The files prepared to follow the running play, in order.
    struct Prepared {
        QString absolute;
        quint64 serial = 0;
    };
    std::deque<Prepared> prepared_;
    quint64 preparedSerial_ = 0;
};

// The devices of this machine: libmpv for sampled audio and video, FluidSynth
// for MIDI. Defined in the devices' own source files.
std::unique_ptr<DeviceProvider> CreateDefaultDeviceProvider();

// Starts loading those devices' libraries in the background, once; a later
// CreateDefaultDeviceProvider waits for that load instead of starting its
// own. `loaded`, if given, is called on the window thread once the load has
// finished (at once, queued, when the devices are linked in). Call it from
// the window thread.
void PreloadDefaultDevices(std::function<void()> loaded = {});

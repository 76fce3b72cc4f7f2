#pragma once
// The two MPRIS 2 interfaces as QtDBus adaptors of MprisService's object.
// Calls go to RemoteControl queued to the event loop, so each D-Bus call
// returns at once, even when the action opens a message box.

#include "RemoteControl.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The Metadata property of a state: empty when nothing plays.
QVariantMap MprisMetadata(const PlayerState& state);
// "Playing", "Paused" or "Stopped".
QString MprisPlaybackStatus(const PlayerState& state);

// Runs a remote call once the D-Bus call that asked for it has returned.
template <typename Method>
inline void CallLater(RemoteControl* remote, Method method) {
    QMetaObject::invokeMethod(remote, method, Qt::QueuedConnection);
}

// org.mpris.MediaPlayer2: the application as a whole.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    MprisRootAdaptor(QObject* service, RemoteControl* remote) : QDBusAbstractAdaptor(service), remote_(remote) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("sorvanta"); }
    QString DesktopEntry() const { return QStringLiteral("sorvanta"); }
    // Nothing is opened by URI: the player plays its own lists.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { CallLater(remote_, &RemoteControl::Raise); }
    void Quit() { CallLater(remote_, &RemoteControl::Quit); }

private:
    RemoteControl* remote_;
};

// org.mpris.MediaPlayer2.Player: the runs.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    MprisPlayerAdaptor(QObject* service, RemoteControl* remote) : QDBusAbstractAdaptor(service), remote_(remote) {}

    QString PlaybackStatus() const { return MprisPlaybackStatus(remote_->State()); }
    // Plays go at their own speed; writes are ignored.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    double Volume() const { return remote_->State().volume; }
    void SetVolume(double volume) { remote_->SetVolume(volume); }
    QVariantMap Metadata() const { return MprisMetadata(remote_->State()); }
    // Read from the media layer when asked; never announced. There is no
    // seeking: the window has none.
    qlonglong Position() const { return remote_->Position(); }
    bool CanGoNext() const { return remote_->State().canGoNext; }
    bool CanGoPrevious() const { return remote_->State().canGoPrevious; }
    bool CanPlay() const { return remote_->State().canPlay; }
    bool CanPause() const { return remote_->State().canPause; }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

public slots:
    void Next() { CallLater(remote_, &RemoteControl::Next); }
    void Previous() { CallLater(remote_, &RemoteControl::Previous); }
    void Stop() { CallLater(remote_, &RemoteControl::Stop); }
    void Play() { CallLater(remote_, &RemoteControl::Play); }
    void Pause() { CallLater(remote_, &RemoteControl::Pause); }
    void PlayPause() { CallLater(remote_, &RemoteControl::PlayPause); }
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong);

private:
    RemoteControl* remote_;
};

#include "MprisService.h"

#include "PlayerState.h"
#include "RemoteControl.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QStringList>

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Runs a remote call once the D-Bus call that asked for it has returned.
template <typename Method>
void Later(RemoteControl* remote, Method method) {
    QMetaObject::invokeMethod(remote, method, Qt::QueuedConnection);
}

QVariantMap Metadata(const PlayerState& s) {
    QVariantMap m;
    if (!s.playing) return m;
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/sorvanta/Play/%1").arg(s.play))));
    m.insert(QStringLiteral("xesam:title"), DisplayName(s.entry));
    m.insert(QStringLiteral("xesam:url"), FileUrl(s.entry));
    return m;
}

} // namespace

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
    void Raise() { Later(remote_, &RemoteControl::Raise); }
    void Quit() { Later(remote_, &RemoteControl::Quit); }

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

    QString PlaybackStatus() const {
        return remote_->State().playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
    }
    // Plays go at their own speed and volume; writes are ignored.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    double Volume() const { return 1.0; }
    void SetVolume(double) {}
    QVariantMap Metadata() const { return ::Metadata(remote_->State()); }
    // The media layer reports no position; there is no seeking.
    qlonglong Position() const { return 0; }
    bool CanGoNext() const { return remote_->State().canGoNext; }
    bool CanGoPrevious() const { return remote_->State().canGoPrevious; }
    bool CanPlay() const { return remote_->State().canPlay; }
    bool CanPause() const { return remote_->State().canPause; }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

public slots:
    void Next() { Later(remote_, &RemoteControl::Next); }
    void Previous() { Later(remote_, &RemoteControl::Previous); }
    void Stop() { Later(remote_, &RemoteControl::Stop); }
    void Play() { Later(remote_, &RemoteControl::Play); }
    void Pause() { Later(remote_, &RemoteControl::Pause); }
    void PlayPause() { Later(remote_, &RemoteControl::PlayPause); }
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    RemoteControl* remote_;
};

MprisService::MprisService(RemoteControl* remote, QObject* parent) : QObject(parent), remote_(remote) {
    new MprisRootAdaptor(this, remote);
    new MprisPlayerAdaptor(this, remote);
    connect(remote, &RemoteControl::StateChanged, this, &MprisService::AnnounceChanges);
}

MprisService::~MprisService() {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(kServiceName));
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MprisService::Register() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return false;
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    registered_ = true;
    announced_ = PlayerProperties();
    return true;
}

QVariantMap MprisService::PlayerProperties() const {
    const PlayerState& s = remote_->State();
    return {
        {QStringLiteral("PlaybackStatus"), s.playing ? QStringLiteral("Playing") : QStringLiteral("Stopped")},
        {QStringLiteral("Metadata"), Metadata(s)},
        {QStringLiteral("CanGoNext"), s.canGoNext},
        {QStringLiteral("CanGoPrevious"), s.canGoPrevious},
        {QStringLiteral("CanPlay"), s.canPlay},
        {QStringLiteral("CanPause"), s.canPause},
    };
}

void MprisService::AnnounceChanges() {
    if (!registered_) return;
    const QVariantMap now = PlayerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    announced_ = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

#include "MprisService.moc"

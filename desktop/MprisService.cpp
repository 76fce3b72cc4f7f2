/*
 * Offers RemoteControl's state on the session bus. Register exports the object and takes the name;
 * after that, each StateChanged makes AnnounceChanges compare a fresh PlayerProperties map with
 * the last one and signal only the differences. Until registration succeeds, nothing is announced.
 */
#include "MprisService.h"

#include "MprisAdaptors.h"
#include "PlayerState.h"
#include "RemoteControl.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

QVariantMap MprisMetadata(const PlayerState& s) {
    QVariantMap m;
    if (!s.playing) return m;
    // The play number makes the id: play 3 gives /org/sorvanta/Play/3, so the same file played
    // twice counts as two tracks.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/sorvanta/Play/%1").arg(s.play))));
    m.insert(QStringLiteral("xesam:title"), DisplayName(s.entry));
    m.insert(QStringLiteral("xesam:url"), FileUrl(s.entry));
    // An unknown length (-1) leaves the key out; a length of 0 is still sent.
    if (s.length >= 0) m.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(s.length)));
    return m;
}

QString MprisPlaybackStatus(const PlayerState& s) {
    if (!s.playing) return QStringLiteral("Stopped");
    return s.paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

MprisService::MprisService(RemoteControl* remote, QObject* parent) : QObject(parent), remote_(remote) {
    // Both adaptors are children of this object, which is how ExportAdaptors in Register finds
    // them; Qt deletes them with it.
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
    // The object goes first, so a client that sees the name appear can call it at once. If the
    // name is refused, the export is undone.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return false;
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    registered_ = true;
    // The starting point for later comparisons: only what changes after this is signalled.
    announced_ = PlayerProperties();
    return true;
}

QVariantMap MprisService::PlayerProperties() const {
    const PlayerState& s = remote_->State();
    return {
        {QStringLiteral("PlaybackStatus"), MprisPlaybackStatus(s)},
        {QStringLiteral("Metadata"), MprisMetadata(s)},
        {QStringLiteral("CanGoNext"), s.canGoNext},
        {QStringLiteral("CanGoPrevious"), s.canGoPrevious},
        {QStringLiteral("CanPlay"), s.canPlay},
        {QStringLiteral("CanPause"), s.canPause},
        {QStringLiteral("Volume"), s.volume},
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
    // The empty list names the invalidated properties: none, since each changed one is sent with
    // its new value.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

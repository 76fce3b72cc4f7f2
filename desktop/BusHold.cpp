#include "BusHold.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>

#include <utility>

BusHold::BusHold(std::function<QDBusMessage()> take, std::function<QDBusMessage(const QVariant&)> release,
                 QObject* parent)
    : QObject(parent), take_(std::move(take)), release_(std::move(release)) {}

BusHold::~BusHold() {
    held_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (pending_) {
        // The answer is still on its way: wait for it, so it can be released.
        QDBusPendingCall call = *std::exchange(pending_, std::nullopt);
        call.waitForFinished();
        const QDBusMessage answer = call.reply();
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
            granted_ = answer.arguments().constFirst();
    }
    if (granted_ && bus.isConnected()) {
        // Blocking, so the release leaves before the process does.
        bus.call(release_(*std::exchange(granted_, std::nullopt)), QDBus::Block, 1000);
    }
}

void BusHold::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    if (held)
        Take();
    else
        Release();
}

void BusHold::Take() {
    if (granted_ || pending_) return;  // one hold at a time; a pending one is kept
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    pending_ = bus.asyncCall(take_());
    auto* watcher = new QDBusPendingCallWatcher(*pending_, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!pending_) return;  // taken over by the destructor
        pending_.reset();
        OnAnswer(w->reply());
    });
}

void BusHold::OnAnswer(const QDBusMessage& answer) {
    // No service, or an error: nothing was granted.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return;
    granted_ = answer.arguments().constFirst();
    if (!held_) Release();
}

void BusHold::Release() {
    if (!granted_) return;  // a pending hold is released when its answer comes
    QDBusConnection::sessionBus().send(release_(*std::exchange(granted_, std::nullopt)));
}

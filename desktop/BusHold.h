#pragma once
// One hold asked of a desktop service over the session bus (the screen
// saver's Inhibit, the portal's Inhibit) and given back when it ends.
//
// The calls are asynchronous: a hold let go before the service answered is
// given back as soon as the answer comes, so every hold the service granted
// is released exactly once. A service that is missing or answers with an
// error grants nothing and leaves nothing to release, silently. The
// destructor gives back what is held, waiting for an answer still on its
// way, so the release leaves before the process does.

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

class BusHold : public QObject {
    Q_OBJECT
public:
    // `take` makes the call that asks for the hold; `release` the call that
    // gives it back, from the first value of the service's answer (a
    // cookie, a request handle).
    BusHold(std::function<QDBusMessage()> take, std::function<QDBusMessage(const QVariant&)> release,
            QObject* parent = nullptr);
    ~BusHold() override;

    void SetHeld(bool held);

private:
    void Take();
    void Release();
    void OnAnswer(const QDBusMessage& answer);

    std::function<QDBusMessage()> take_;
    std::function<QDBusMessage(const QVariant&)> release_;
    bool held_ = false;
    std::optional<QDBusPendingCall> pending_;  // the call for the hold, awaiting its answer
    std::optional<QVariant> granted_;          // what the service gave, until released
};

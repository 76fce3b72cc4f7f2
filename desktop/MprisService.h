#pragma once
// MPRIS 2 on the session bus: the interface desktop shells, media keys and
// headsets use to reach a player. Bus name org.mpris.MediaPlayer2.sorvanta,
// object /org/mpris/MediaPlayer2, interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player.
//
// The calls go through RemoteControl, queued to the event loop: a call that
// leads to a message box returns to its caller at once instead of waiting
// for the user. Every change of a Player property is announced with
// org.freedesktop.DBus.Properties.PropertiesChanged, except Position, which
// is read when asked.

#include <QObject>
#include <QVariantMap>

class RemoteControl;

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.sorvanta";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(RemoteControl* remote, QObject* parent = nullptr);
    ~MprisService() override;

    // Exports the object and takes the bus name. With no session bus, or the
    // name owned by someone else, exports nothing and returns false; the
    // player then works without it.
    bool Register();

    // The values of the Player interface's properties that can change.
    QVariantMap PlayerProperties() const;

private:
    void AnnounceChanges();

    RemoteControl* remote_;
    bool registered_ = false;
    QVariantMap announced_;
};

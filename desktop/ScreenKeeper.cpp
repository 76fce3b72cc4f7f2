#include "ScreenKeeper.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage SaverCall(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    // A desktop without the service must not get one started for us.
    call.setAutoStartService(false);
    return call;
}

// The X display when the program runs on X11, else null.
Display* X11Display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

ScreenKeeper::ScreenKeeper(QObject* parent) : QObject(parent) {}

ScreenKeeper::~ScreenKeeper() {
    SuspendX11Saver(false);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    held_ = false;
    if (inhibit_) {
        // The cookie is still on its way: wait for it, so it can be released.
        inhibit_->waitForFinished();
        QDBusPendingReply<quint32> reply = *inhibit_;
        inhibit_.reset();
        if (reply.isValid()) {
            cookie_ = reply.value();
            haveCookie_ = true;
        }
    }
    if (haveCookie_) {
        QDBusMessage call = SaverCall(QStringLiteral("UnInhibit"));
        call << cookie_;
        // Blocking, so the release leaves before the process does.
        bus.call(call, QDBus::Block, 1000);
        haveCookie_ = false;
    }
}

void ScreenKeeper::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    SuspendX11Saver(held);
    if (held)
        Inhibit();
    else
        Release();
}

void ScreenKeeper::SuspendX11Saver(bool suspend) {
    if (suspend == x11Suspended_) return;
    Display* display = X11Display();
    if (!display) return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error) || !XScreenSaverQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 1))
        return;
    XScreenSaverSuspend(display, suspend ? True : False);
    // A saver already on goes off: the video is about to be watched.
    if (suspend) XResetScreenSaver(display);
    XFlush(display);
    x11Suspended_ = suspend;
}

void ScreenKeeper::Inhibit() {
    if (haveCookie_ || inhibit_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = SaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("sorvanta") << QStringLiteral("動画を再生しています");
    inhibit_ = bus.asyncCall(call);
    auto* watcher = new QDBusPendingCallWatcher(*inhibit_, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!inhibit_) return;  // taken over by the destructor
        inhibit_.reset();
        QDBusPendingReply<quint32> reply = *w;
        // No service (or an error) leaves only the X11 way, silently.
        if (reply.isValid()) OnInhibitReply(reply.value());
    });
}

void ScreenKeeper::OnInhibitReply(quint32 cookie) {
    cookie_ = cookie;
    haveCookie_ = true;
    if (!held_) Release();
}

void ScreenKeeper::Release() {
    if (!haveCookie_) return;  // a pending Inhibit is released when its reply comes
    QDBusMessage call = SaverCall(QStringLiteral("UnInhibit"));
    call << cookie_;
    haveCookie_ = false;
    QDBusConnection::sessionBus().send(call);
}

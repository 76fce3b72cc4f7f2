#include "ScreenKeeper.h"

#include "BusHold.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QVariantMap>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

const QString kReason = QStringLiteral("動画を再生しています");

const QString kSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr quint32 kInhibitIdle = 8;

QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    // A desktop without the service must not get one started for us.
    call.setAutoStartService(false);
    return call;
}

QDBusMessage SaverInhibit() {
    QDBusMessage call = Call(kSaver, kSaverPath, kSaver, QStringLiteral("Inhibit"));
    call << QStringLiteral("sorvanta") << kReason;
    return call;
}

QDBusMessage SaverUnInhibit(const QVariant& cookie) {
    QDBusMessage call = Call(kSaver, kSaverPath, kSaver, QStringLiteral("UnInhibit"));
    call << cookie.toUInt();
    return call;
}

QDBusMessage PortalInhibit() {
    QDBusMessage call = Call(kPortal, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
    // No parent window identifier: the hold is the application's.
    call << QString() << kInhibitIdle << QVariantMap{{QStringLiteral("reason"), kReason}};
    return call;
}

QDBusMessage PortalClose(const QVariant& handle) {
    return Call(kPortal, handle.value<QDBusObjectPath>().path(), kPortalRequest, QStringLiteral("Close"));
}

// The X display when the program runs on X11, else null.
Display* X11Display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

ScreenKeeper::ScreenKeeper(QObject* parent)
    : QObject(parent),
      saver_(new BusHold(&SaverInhibit, &SaverUnInhibit, this)),
      portal_(new BusHold(&PortalInhibit, &PortalClose, this)) {}

// The bus holds release themselves as they go, with this object.
ScreenKeeper::~ScreenKeeper() { SuspendX11Saver(false); }

void ScreenKeeper::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    SuspendX11Saver(held);
    saver_->SetHeld(held);
    portal_->SetHeld(held);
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

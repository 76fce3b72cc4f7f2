// File names on Windows: UTF-16 as the wide calls give them; "/" inside the
// player, "\" for the system.
#include "FileNames.h"

QString DecodeFileName(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

QByteArray EncodeFileName(const QString& name) { return name.toUtf8(); }

Platform::NativeString ToNativeFileName(const QString& name) {
    Platform::NativeString native = name.toStdWString();
    for (wchar_t& c : native)
        if (c == L'/') c = L'\\';
    return native;
}

QString FromNativeFileName(Platform::NativeView name) {
    QString path = QString::fromWCharArray(name.data(), qsizetype(name.size()));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

qsizetype RootLength(QStringView path) {
    const Platform::NativeString native = path.toString().toStdWString();
    return qsizetype(Platform::RootLength(native));
}

// A root of one separator ("/Music") lies on the current drive: only a
// drive or a share names its root itself.
bool IsAbsoluteFileName(QStringView path) { return RootLength(path) > 1; }

// File names on Windows: UTF-16 as the wide calls give them; "/" inside the
// player, "\" for the system.
#include "FileNames.h"

#include <QStringDecoder>

// A leading U+FEFF is part of the name, not a byte order mark to drop (as
// QString::fromUtf8 would): the name must encode back to the same bytes.
// Stateless: a sequence cut at the end is replaced like any other invalid
// one, not kept back for more input.
QString DecodeFileName(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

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

// A root of one separator ("/Music") lies on the current drive, and a drive
// without a separator ("C:Music") means that drive's current directory: only
// a drive's root ("C:/") or a share names its root itself.
bool IsAbsoluteFileName(QStringView path) {
    const qsizetype root = RootLength(path);
    return root > 2 || (root == 2 && path[1] != u':');
}

/*
 * Makes paths absolute and turns system failures into the player's exceptions. Names become native
 * on the way into Platform calls and QString on the way out. AbsoluteFileName only joins text, so
 * the file need not exist.
 */
#include "FileNames.h"

#include "Exception.h"
#include "Texts.h"

QString ReasonOf(const Platform::SystemError& error) { return QString::fromUtf8(error.what()); }

void ThrowCannotOpenFolder(const QString& directory, const Platform::SystemError& error) {
    const QString reason = ReasonOf(error);
    throw EInOutError(Texts::CannotOpenFolder(directory, reason), directory, reason);
}

QString CurrentDirectory() {
    try {
        return FromNativeFileName(Platform::WorkingDirectory());
    } catch (const Platform::SystemError&) {
        return QString();  // removed from under the process
    }
}

void SetCurrentDirectory(const QString& directory) {
    try {
        Platform::SetWorkingDirectory(ToNativeFileName(directory));
    } catch (const Platform::SystemError& error) {
        ThrowCannotOpenFolder(directory, error);
    }
}

QString AbsoluteFileName(const QString& path) {
    if (IsAbsoluteFileName(path)) return path;
    const qsizetype rootLength = RootLength(path);
    QString dir;
    if (rootLength > 1) {
        // Drive-relative (Windows, "D:Music"): that drive's current
        // directory, which need not be the process's.
        dir = FromNativeFileName(Platform::DriveWorkingDirectory(Platform::NativeChar(path[0].unicode())));
        // For "D:Music" the root length is 2, leaving "Music" to join to "D:/Tunes".
        const QString rest = path.mid(rootLength);
        if (rest.isEmpty()) return dir;
        if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
        return dir + rest;
    }
    dir = CurrentDirectory();
    if (rootLength > 0) {
        // Root-relative (Windows): the current root without its separator.
        QString root = dir.left(RootLength(dir));
        // "C:/" becomes "C:", so adding "/Music" gives one separator; a share root has none to
        // drop.
        if (root.endsWith(QLatin1Char('/'))) root.chop(1);
        return root + path;
    }
    // Only a root such as "/" already ends in a separator; a second would give "//Music".
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir + path;
}

Platform::EntryType FileType(const QString& path) { return Platform::PathType(ToNativeFileName(path)); }

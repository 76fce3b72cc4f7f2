#pragma once
// File names as the player carries them: QString, losslessly, with "/" as
// the separator on every system (Qt's convention; on Windows "C:/Music" and
// "//server/share/Music").
//
// Linux names are bytes. Valid UTF-8 decodes as usual; every byte that is not
// part of a valid UTF-8 sequence is kept as the lone surrogate U+DC80..U+DCFF
// (the "surrogate escape" scheme), so a name with stray Latin-1 or Shift-JIS
// bytes lists, joins and opens exactly as it is on disk. Never hand such a
// string to QFile/QDir (they re-encode lossily): encode it with
// EncodeFileName and use the bytes, or go through SystemFiles.h with
// ToNativeFileName. Windows names are UTF-16 and carried as they are.
//
// posix/FileNamesPosix.cpp and windows/FileNamesWindows.cpp hold the
// encoding of each system; this file's functions that touch the file system
// go through SystemFiles.h.

#include "SystemFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

// The bytes a library takes for a name (libmpv, FluidSynth, file URLs): the
// name's own bytes on Linux, UTF-8 on Windows; and back.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);

// A name as the system's calls take it, and back (separators made native
// and back to "/").
Platform::NativeString ToNativeFileName(const QString& name);
QString FromNativeFileName(Platform::NativeView name);

// The length of the root that begins `path` ("/", "C:/", "//server/share";
// on Windows also "/" of "/Music", the root of the current drive, and "C:"
// of "C:Music", drive C's current directory), 0 for a relative path.
qsizetype RootLength(QStringView path);
// Whether `path` names its root itself: false for a relative path and, on
// Windows, for a root-relative one ("/Music"), which AbsoluteFileName
// completes with the current directory's drive or share, and for a
// drive-relative one ("D:Music"), which it reads against drive D's current
// directory.
bool IsAbsoluteFileName(QStringView path);

// The process's current directory, decoded losslessly.
QString CurrentDirectory();

// Makes `directory` the process's current directory; throws EInOutError
// with the system's reason when it cannot be entered.
void SetCurrentDirectory(const QString& directory);

// `path` made absolute against the current directory, "." and ".."
// components left as they are (the file system resolves them). On Windows
// a root-relative path ("/Music") takes the current directory's root
// ("C:/Music", "//server/share/Music"), and a drive-relative one
// ("D:Music") joins that drive's current directory ("D:/Tunes/Music"; the
// drive's root when it has none).
QString AbsoluteFileName(const QString& path);

// What `path` names, links followed; Other when nothing or unreadable.
Platform::EntryType FileType(const QString& path);

// The system's reason in a SystemError, as text.
QString ReasonOf(const Platform::SystemError& error);

// Throws the EInOutError that says `directory` cannot be opened, for the
// reason in `error`.
[[noreturn]] void ThrowCannotOpenFolder(const QString& directory, const Platform::SystemError& error);

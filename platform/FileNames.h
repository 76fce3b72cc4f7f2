#pragma once
// File names as the player carries them: QString, losslessly.
//
// Linux names are bytes. Valid UTF-8 decodes as usual; every byte that is not
// part of a valid UTF-8 sequence is kept as the lone surrogate U+DC80..U+DCFF
// (the "surrogate escape" scheme), so a name with stray Latin-1 or Shift-JIS
// bytes lists, joins and opens exactly as it is on disk. Never hand such a
// string to QFile/QDir (they re-encode lossily): encode it with
// EncodeFileName and use the bytes.

#include <QByteArray>
#include <QString>

QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);

// The process's current directory, decoded losslessly.
QString CurrentDirectory();

// Makes `directory` the process's current directory; throws EInOutError
// with the system's reason when it cannot be entered.
void SetCurrentDirectory(const QString& directory);

// `path` made absolute against the current directory, "." and ".."
// components left as they are (the file system resolves them).
QString AbsoluteFileName(const QString& path);

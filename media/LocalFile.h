#pragma once
// Checks made before a file is handed to a media library: it must be a
// regular file this process can read. A FIFO, a device, a directory or a
// missing file then fails at once with the system's reason, instead of
// blocking a library's open or being read as an endless stream. On Windows
// a name that is a symbolic link or junction is refused as well
// (Platform::MediaFile in SystemFiles.h).

#include <QByteArray>
#include <QString>

#include <cstddef>

struct LocalFile {
    QByteArray path;  // the bytes of the path, to hand to a library
    QByteArray head;  // the file's first bytes, as many as were asked for and are there
};

// Checks `absolutePath` and reads its first `headBytes` bytes; throws
// Exception when the path is not absolute or not a readable regular file.
LocalFile CheckLocalFile(const QString& absolutePath, std::size_t headBytes = 0);

// The whole content of a readable regular file of at most `limit` bytes;
// throws Exception otherwise.
QByteArray ReadLocalFile(const QString& absolutePath, std::size_t limit);

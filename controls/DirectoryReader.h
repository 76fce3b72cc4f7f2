#pragma once
// Reads directories for the browsing controls through the system's own calls
// (SystemFiles.h), with the names exactly as they are on disk (FileNames.h):
// QDir would re-encode Linux names that are not valid UTF-8 and lose them.
//
// Every function throws EInOutError (Texts::CannotOpenFolder: the directory
// and the system's reason) when the directory cannot be read.

#include "FileMask.h"

#include <QString>
#include <QStringList>

// The absolute, canonical form of `directory` (relative names taken against
// the current directory; ".", ".." and, on Linux, symbolic links resolved),
// checked to be an existing directory.
QString ResolveDirectory(const QString& directory);

// The visible regular files of `directory` whose names match `mask`, in the
// lists' alphabetical order. On Linux a symbolic link counts as the file it
// points to: a link to a regular file is listed, a link to a directory or a
// broken link is not (there would be nothing to play). On Windows a symbolic
// link to a file is never listed: it would not open.
QStringList ReadMatchingFiles(const QString& directory, const FileMask& mask);

// The visible sub-directories of `directory` (links to directories
// included), in the lists' alphabetical order.
QStringList ReadSubdirectories(const QString& directory);

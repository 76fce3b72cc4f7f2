// Compiles the drive selector's Windows code on any system, so that a slip
// in it shows up in every build and not only on Windows. The Qt headers are
// read first, as the system they run on; only then is the Windows branch
// switched on, with the declarations of windows-sdk-stub/ in place of the
// SDK. The object is built, never linked or run.
#include "DriveList.h"
#include "FileNames.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>
#include <array>
#include <string>

#ifndef Q_OS_WIN
#define Q_OS_WIN
#include "DriveList.cpp"  // NOLINT(bugprone-suspicious-include): the point of this file
#endif

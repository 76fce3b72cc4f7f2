#pragma once
// What the drive box lists, worked out without any widget.
//
// Linux has no drive letters. The box lists the file-system root, the user's
// home directory and every ready, real mounted volume (pseudo and container
// file systems left out), each as its root path, followed by a space and its
// label in square brackets, lower-cased, where it has one.
//
// On Windows it lists the drives in letter order: a removable drive as
// "a:", a fixed, CD-ROM or RAM drive as "c: [label]", a network drive as
// "x: \\server\share" (the bracketed label when the path cannot be had),
// everything in lower case.

#include <QByteArray>
#include <QString>
#include <vector>

struct Drive {
    QString root;     // the directory choosing the drive goes to
    QString caption;  // what the box shows
    bool operator==(const Drive&) const = default;
};

// One mounted volume as the system reports it.
struct MountedVolume {
    QString root;
    QByteArray fileSystemType;
    QString label;
    bool ready = true;
};

// False for pseudo, virtual and container file systems (proc, sysfs, tmpfs,
// overlay, squashfs, autofs, cgroup, ...), which hold no media of the user.
bool IsListedFileSystem(const QByteArray& fileSystemType);

// False for mount points inside the kernel's own trees (/proc, /sys, /dev).
bool IsListedMountPoint(const QString& root);

// "<root>" or "<root> [<label in lower case>]".
QString DriveCaption(const QString& root, const QString& label);

// The root, then `home` (unless it is the root), then the listed volumes
// by path; each root listed once.
std::vector<Drive> BuildDriveList(const QString& home, const std::vector<MountedVolume>& volumes);

// The drive that holds `directory`: the one with the longest root that is
// `directory` or one of its ancestors; -1 when none does.
int DriveIndexFor(const std::vector<Drive>& drives, const QString& directory);

// The Windows caption rules, kept here so they can be checked anywhere.
enum class WindowsDriveType { Removable, Fixed, CdRom, Ram, Network };
QString WindowsDriveCaption(QChar letter, WindowsDriveType type, const QString& label, const QString& networkPath);

// The drives of this machine: the drive letters where the system has them
// (Windows), else the root, the home directory and the mounted volumes.
std::vector<Drive> SystemDrives();

/*
 * Works out the entries of the drive list and which of them a directory belongs to. SystemDrives
 * asks for drive letters first and captions those if there are any; otherwise it collects the
 * mounted volumes and hands them to BuildDriveList, which filters, names and orders them. The
 * filters, captions and list building work on plain values, so they can be run without real
 * mounts; only SystemDrives and CanonicalHome query the system.
 */
#include "DriveList.h"

#include "FileNames.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>
#include <array>

bool IsListedFileSystem(const QByteArray& fileSystemType) {
    static constexpr std::array<const char*, 31> kPseudo = {
        "autofs",   "binfmt_misc", "bpf",       "cgroup",    "cgroup2",    "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs",    "fusectl",   "hugetlbfs", "mqueue",     "nsfs",     "overlay", "proc",
        "pstore",   "ramfs",       "rpc_pipefs", "securityfs", "selinuxfs", "squashfs", "sysfs",  "tmpfs",
        "tracefs",  "aufs",        "nfsd",      "none",      "fuse.lxcfs", "fuse.gvfsd-fuse", "fuse.portal"};
    // The whole type must match, ignoring case: "TMPFS" is left out, while "fuse.sshfs" is listed
    // although other "fuse." types are in the table.
    const QByteArray type = fileSystemType.toLower();
    if (type.isEmpty()) return false;
    return std::none_of(kPseudo.begin(), kPseudo.end(), [&](const char* pseudo) { return type == pseudo; });
}

bool IsListedMountPoint(const QString& root) {
    for (const char* tree : {"/proc", "/sys", "/dev"}) {
        const QLatin1String t(tree);
        // The added slash keeps the test to whole path names: "/dev/shm" is refused, "/devices" is
        // not.
        if (root == t || root.startsWith(t + QLatin1Char('/'))) return false;
    }
    return root.startsWith(QLatin1Char('/'));
}

// A volume at "/media/disk" labelled "BACKUP" reads "/media/disk [backup]"; without a label the
// path stands alone.
QString DriveCaption(const QString& root, const QString& label) {
    if (label.isEmpty()) return root;
    return root + QStringLiteral(" [") + label.toLower() + QLatin1Char(']');
}

std::vector<Drive> BuildDriveList(const QString& home, const std::vector<MountedVolume>& volumes) {
    const QString root = QStringLiteral("/");
    // The root is entered before any volume is looked at, so it is listed even if no mount reports
    // it, and drives.front() below is sure to be it.
    std::vector<Drive> drives{{root, root}};
    auto listed = [&](const QString& path) {
        return std::any_of(drives.begin(), drives.end(), [&](const Drive& d) { return d.root == path; });
    };
    if (!home.isEmpty() && !listed(home)) drives.push_back({home, home});

    std::vector<Drive> mounted;
    for (const MountedVolume& v : volumes) {
        if (!v.ready || !IsListedFileSystem(v.fileSystemType) || !IsListedMountPoint(v.root)) continue;
        if (v.root == root) {
            drives.front().caption = DriveCaption(root, v.label);  // the root's own label
            continue;
        }
        // A volume mounted on the home directory adds no second entry, and the home entry keeps
        // its plain caption.
        if (listed(v.root)) continue;
        // Of several volumes mounted on one path, the first one reported is kept.
        if (std::any_of(mounted.begin(), mounted.end(), [&](const Drive& d) { return d.root == v.root; })) continue;
        mounted.push_back({v.root, DriveCaption(v.root, v.label)});
    }
    // Sorted apart from drives, so the root and the home directory stay at the top.
    std::sort(mounted.begin(), mounted.end(), [](const Drive& a, const Drive& b) { return a.root < b.root; });
    drives.insert(drives.end(), mounted.begin(), mounted.end());
    return drives;
}

// The longest root that holds the directory wins. With "/" and "/home" listed, "/home/music" gives
// "/home" (length 5 over 1), but "/homework" gives "/", since the character after "/home" is not a
// slash. The result is -1 when no root holds it.
int DriveIndexFor(const std::vector<Drive>& drives, const QString& directory) {
    int best = -1;
    qsizetype bestLength = -1;
    for (size_t i = 0; i < drives.size(); ++i) {
        const QString& root = drives[i].root;
        // The order matters: once equality is ruled out, a directory that starts with root is
        // longer than it, so at(root.size()) is in range.
        const bool holds = directory == root ||
                           (directory.startsWith(root) &&
                            (root.endsWith(QLatin1Char('/')) || directory.at(root.size()) == QLatin1Char('/')));
        if (holds && root.size() > bestLength) {
            best = int(i);
            bestLength = root.size();
        }
    }
    return best;
}

QString WindowsDriveCaption(QChar letter, WindowsDriveType type, const QString& label, const QString& networkPath) {
    QString drive = QString(letter).toLower() + QLatin1Char(':');
    switch (type) {
    case WindowsDriveType::Removable: return drive;
    case WindowsDriveType::Network:
        if (!networkPath.isEmpty()) return drive + QLatin1Char(' ') + networkPath.toLower();
        // A network drive without a path gets the label form below, as fixed drives do: letter C
        // with the label "System" reads "c: [system]", and an empty label leaves "c: []".
        break;
    case WindowsDriveType::Fixed:
    case WindowsDriveType::CdRom:
    case WindowsDriveType::Ram: break;
    }
    return drive + QStringLiteral(" [") + label.toLower() + QLatin1Char(']');
}

namespace {

WindowsDriveType TypeOf(Platform::DriveKind kind) {
    switch (kind) {
    case Platform::DriveKind::Removable: return WindowsDriveType::Removable;
    case Platform::DriveKind::Fixed: return WindowsDriveType::Fixed;
    case Platform::DriveKind::CdRom: return WindowsDriveType::CdRom;
    case Platform::DriveKind::Ram: return WindowsDriveType::Ram;
    case Platform::DriveKind::Network: return WindowsDriveType::Network;
    }
    return WindowsDriveType::Fixed;
}

QString CanonicalHome() {
    try {
        return FromNativeFileName(Platform::CanonicalPath(ToNativeFileName(QDir::homePath())));
    } catch (const Platform::SystemError&) {
        // BuildDriveList leaves out an empty home, so a home directory that cannot be resolved
        // costs only its own entry.
        return QString();
    }
}

} // namespace

std::vector<Drive> SystemDrives() {
    // Drive letters where the system has them (Windows), in letter order.
    const std::vector<Platform::LogicalDrive> letters = Platform::LogicalDrives();
    if (!letters.empty()) {
        std::vector<Drive> drives;
        for (const Platform::LogicalDrive& d : letters) {
            const QChar letter(char16_t(d.letter));
            // The root keeps forward slashes, like other paths in Qt; only the network path in the
            // caption is turned to backslashes.
            drives.push_back({QString(letter) + QStringLiteral(":/"),
                              WindowsDriveCaption(letter, TypeOf(d.kind), FromNativeFileName(d.label),
                                                  FromNativeFileName(d.networkPath).replace(u'/', u'\\'))});
        }
        return drives;
    }
    std::vector<MountedVolume> volumes;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid()) continue;
        const QString root = info.rootPath();
        // Container runtimes bind single files (/etc/hosts) as mounts.
        if (FileType(root) != Platform::EntryType::Directory) continue;
        volumes.push_back({root, info.fileSystemType(), info.name(), info.isReady()});
    }
    // The home path is canonical because BuildDriveList compares it with the mount points as plain
    // text, where a symbolic link in it would hide a match.
    return BuildDriveList(CanonicalHome(), volumes);
}

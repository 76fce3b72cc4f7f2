#include "DriveList.h"

#include "FileNames.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>
#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winnetwk.h>
#else
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#endif

bool IsListedFileSystem(const QByteArray& fileSystemType) {
    static constexpr std::array<const char*, 31> kPseudo = {
        "autofs",   "binfmt_misc", "bpf",       "cgroup",    "cgroup2",    "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs",    "fusectl",   "hugetlbfs", "mqueue",     "nsfs",     "overlay", "proc",
        "pstore",   "ramfs",       "rpc_pipefs", "securityfs", "selinuxfs", "squashfs", "sysfs",  "tmpfs",
        "tracefs",  "aufs",        "nfsd",      "none",      "fuse.lxcfs", "fuse.gvfsd-fuse", "fuse.portal"};
    const QByteArray type = fileSystemType.toLower();
    if (type.isEmpty()) return false;
    return std::none_of(kPseudo.begin(), kPseudo.end(), [&](const char* pseudo) { return type == pseudo; });
}

bool IsListedMountPoint(const QString& root) {
    for (const char* tree : {"/proc", "/sys", "/dev"}) {
        const QLatin1String t(tree);
        if (root == t || root.startsWith(t + QLatin1Char('/'))) return false;
    }
    return root.startsWith(QLatin1Char('/'));
}

QString DriveCaption(const QString& root, const QString& label) {
    if (label.isEmpty()) return root;
    return root + QStringLiteral(" [") + label.toLower() + QLatin1Char(']');
}

std::vector<Drive> BuildDriveList(const QString& home, const std::vector<MountedVolume>& volumes) {
    const QString root = QStringLiteral("/");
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
        if (listed(v.root)) continue;
        if (std::any_of(mounted.begin(), mounted.end(), [&](const Drive& d) { return d.root == v.root; })) continue;
        mounted.push_back({v.root, DriveCaption(v.root, v.label)});
    }
    std::sort(mounted.begin(), mounted.end(), [](const Drive& a, const Drive& b) { return a.root < b.root; });
    drives.insert(drives.end(), mounted.begin(), mounted.end());
    return drives;
}

int DriveIndexFor(const std::vector<Drive>& drives, const QString& directory) {
    int best = -1;
    qsizetype bestLength = -1;
    for (size_t i = 0; i < drives.size(); ++i) {
        const QString& root = drives[i].root;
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
        break;
    case WindowsDriveType::Fixed:
    case WindowsDriveType::CdRom:
    case WindowsDriveType::Ram: break;
    }
    return drive + QStringLiteral(" [") + label.toLower() + QLatin1Char(']');
}

#ifdef Q_OS_WIN

std::vector<Drive> SystemDrives() {
    std::vector<Drive> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const QChar letter(char16_t(u'A' + i));
        const QString root = QString(letter) + QStringLiteral(":\\");
        const std::wstring rootW = root.toStdWString();
        WindowsDriveType type;
        switch (::GetDriveTypeW(rootW.c_str())) {
        case DRIVE_REMOVABLE: type = WindowsDriveType::Removable; break;
        case DRIVE_FIXED: type = WindowsDriveType::Fixed; break;
        case DRIVE_CDROM: type = WindowsDriveType::CdRom; break;
        case DRIVE_RAMDISK: type = WindowsDriveType::Ram; break;
        case DRIVE_REMOTE: type = WindowsDriveType::Network; break;
        default: continue;
        }
        QString label;
        QString networkPath;
        // Removable drives are not asked for a label: a drive without a
        // medium would keep the box waiting.
        if (type != WindowsDriveType::Removable) {
            wchar_t name[MAX_PATH + 1] = {};
            if (::GetVolumeInformationW(rootW.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
                label = QString::fromWCharArray(name);
        }
        if (type == WindowsDriveType::Network) {
            const std::wstring local = QStringLiteral("%1:").arg(letter).toStdWString();
            wchar_t remote[MAX_PATH + 1] = {};
            DWORD length = MAX_PATH + 1;
            if (::WNetGetConnectionW(local.c_str(), remote, &length) == NO_ERROR) networkPath = QString::fromWCharArray(remote);
        }
        drives.push_back({root, WindowsDriveCaption(letter, type, label, networkPath)});
    }
    return drives;
}

#else

namespace {

bool IsDirectory(const QString& path) {
    struct stat st {};
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString CanonicalHome() {
    const QString home = QDir::homePath();
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(EncodeFileName(home).constData(), nullptr), &std::free);
    return resolved ? DecodeFileName(QByteArray(resolved.get())) : QString();
}

} // namespace

std::vector<Drive> SystemDrives() {
    std::vector<MountedVolume> volumes;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid()) continue;
        const QString root = info.rootPath();
        // Container runtimes bind single files (/etc/hosts) as mounts.
        if (!IsDirectory(root)) continue;
        volumes.push_back({root, info.fileSystemType(), info.name(), info.isReady()});
    }
    return BuildDriveList(CanonicalHome(), volumes);
}

#endif

// What the drive box lists, without any widget.
#include "DriveList.h"

#include <gtest/gtest.h>

namespace {

// Checks the rules behind the drive list as plain functions on made-up input, so the machine's
// real mounts play no part. Two filters decide by file system type and by mount point what may be
// listed, and a caption function words each entry. BuildDriveList is then checked on a whole set
// of volumes, where those rules meet with ordering and the removal of duplicates. The last tests
// assign a directory to a drive of such a list and word the captions for Windows drive letters.
TEST(DriveList, FileSystemTypeFilter) {
    const struct Case {
        const char* type;
        // Case does not matter, as "EXT4" and "TMPFS" show. FUSE types are judged by their full
        // name: "fuse.sshfs" is listed while "fuse.lxcfs" is not. An empty type is refused.
        bool listed;
    } cases[] = {
        {"ext4", true},      {"ext3", true},     {"xfs", true},          {"btrfs", true},       {"vfat", true},
        {"exfat", true},     {"ntfs", true},     {"ntfs3", true},        {"iso9660", true},     {"udf", true},
        {"nfs", true},       {"nfs4", true},     {"cifs", true},         {"fuse.sshfs", true},  {"fuseblk", true},
        {"EXT4", true},
        {"proc", false},     {"sysfs", false},   {"tmpfs", false},       {"devtmpfs", false},   {"devpts", false},
        {"overlay", false},  {"squashfs", false}, {"autofs", false},     {"cgroup", false},     {"cgroup2", false},
        {"securityfs", false}, {"debugfs", false}, {"tracefs", false},   {"mqueue", false},     {"hugetlbfs", false},
        {"pstore", false},   {"bpf", false},     {"binfmt_misc", false}, {"configfs", false},   {"fusectl", false},
        {"fuse.lxcfs", false}, {"fuse.gvfsd-fuse", false}, {"nsfs", false}, {"ramfs", false},   {"TMPFS", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsListedFileSystem(c.type), c.listed) << c.type;
}

TEST(DriveList, MountPointFilter) {
    const struct Case {
        const char* root;
        // Whole path components are compared, not leading characters: "/dev" shuts out "/dev/shm"
        // but leaves "/device" in. A root that does not begin with "/" is refused.
        bool listed;
    } cases[] = {
        {"/", true},          {"/mnt/usb", true},   {"/media/me/CARD", true}, {"/run/media/me/USB", true},
        {"/proc", false},     {"/proc/sys/fs/binfmt_misc", false},          {"/sys/fs/cgroup", false},
        {"/dev", false},      {"/dev/shm", false},  {"/device", true},        {"/system", true},
        {"relative", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsListedMountPoint(c.root), c.listed) << c.root;
}

TEST(DriveList, CaptionIsRootThenLowerCaseLabel) {
    // Without a label there are no brackets.
    EXPECT_EQ(DriveCaption("/", ""), "/");
    // Only the label is lowered; the root is a path and keeps its case.
    EXPECT_EQ(DriveCaption("/media/Me/CARD", "MY CARD"), "/media/Me/CARD [my card]");
    EXPECT_EQ(DriveCaption("/mnt/x", QString::fromUtf8("ÜBER")), QString::fromUtf8("/mnt/x [über]"));
}

TEST(DriveList, BuildsRootHomeThenRealVolumesOnce) {
    // Each volume gives its root, file system type, label and whether it is ready.
    const std::vector<MountedVolume> volumes = {
        {"/", "ext4", "ROOTFS", true},
        {"/proc", "proc", "", true},
        {"/dev/shm", "tmpfs", "", true},
        {"/sys/fs/cgroup/cpu", "cgroup", "", true},
        {"/media/me/USB", "vfat", "USB STICK", true},
        {"/media/me/USB", "vfat", "USB STICK", true},  // mounted twice
        {"/mnt/cdrom", "iso9660", "", false},          // no medium: not ready
        {"/home/me", "ext4", "", true},                // the home directory is itself a mount
        {"/boot", "ext2", "", true},
        {"/snap/core/1", "squashfs", "", true},
        {"/var/lib/docker/overlay2/x/merged", "overlay", "", true},
    };
    // Eleven volumes shrink to four drives. "/" and the home directory lead, the rest follow by
    // root, so "/boot" precedes "/media/me/USB" although it was mounted later in the input. The
    // second USB entry and the home directory's own mount add nothing, and "/mnt/cdrom" drops out
    // as not ready.
    const std::vector<Drive> expected = {
        {"/", "/ [rootfs]"},
        {"/home/me", "/home/me"},
        {"/boot", "/boot"},
        {"/media/me/USB", "/media/me/USB [usb stick]"},
    };
    EXPECT_EQ(BuildDriveList("/home/me", volumes), expected);
    // Nothing mounted but the root, and the home directory is the root.
    EXPECT_EQ(BuildDriveList("/", {}), std::vector<Drive>({{"/", "/"}}));
    // An empty home directory adds no entry, and "/" is listed even though its type, "overlay",
    // fails the filter.
    EXPECT_EQ(BuildDriveList("", {{"/", "overlay", "", true}}), std::vector<Drive>({{"/", "/"}}));
}

TEST(DriveList, DirectoryBelongsToLongestMatchingRoot) {
    // "/mnt/usb/inner" lies inside "/mnt/usb", so "/mnt/usb/inner/x" matches three roots and must
    // go to the longest, index 3. A root matches only up to a component's end: "/home/meg" belongs
    // to "/", not to "/home/me".
    const std::vector<Drive> drives = {{"/", "/"}, {"/home/me", "/home/me"}, {"/mnt/usb", "/mnt/usb"},
                                       {"/mnt/usb/inner", "/mnt/usb/inner"}};
    const struct Case {
        const char* directory;
        int drive;
    } cases[] = {
        {"/", 0},           {"/etc", 0},           {"/home", 0},         {"/home/me", 1},
        {"/home/me/Music", 1}, {"/home/meg", 0},   {"/mnt/usb", 2},      {"/mnt/usb2", 0},
        {"/mnt/usb/a/b", 2}, {"/mnt/usb/inner", 3}, {"/mnt/usb/inner/x", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(DriveIndexFor(drives, c.directory), c.drive) << c.directory;
    // With no "/" in the list a directory can be on none of the drives, and the result is -1.
    EXPECT_EQ(DriveIndexFor({{"/mnt/usb", "/mnt/usb"}}, "/etc"), -1);
}

TEST(DriveList, WindowsCaptions) {
    using T = WindowsDriveType;
    // Letter and text are lowered throughout. A removable drive shows no label even if one is
    // given, a fixed one keeps its brackets around an empty label, and a network drive shows its
    // path, falling back to the label when the path is empty.
    const struct Case {
        char letter;
        T type;
        const char* label;
        const char* networkPath;
        const char* caption;
    } cases[] = {
        {'A', T::Removable, "", "", "a:"},
        {'A', T::Removable, "FLOPPY", "", "a:"},
        {'C', T::Fixed, "SYSTEM", "", "c: [system]"},
        {'C', T::Fixed, "", "", "c: []"},
        {'D', T::CdRom, "MUSIC CD", "", "d: [music cd]"},
        {'R', T::Ram, "RAMDISK", "", "r: [ramdisk]"},
        {'X', T::Network, "SHARE", "\\\\Server\\Share", "x: \\\\server\\share"},
        {'X', T::Network, "SHARE", "", "x: [share]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsDriveCaption(QChar(c.letter), c.type, c.label, c.networkPath), c.caption) << c.caption;
}

} // namespace

#pragma once
// The few Windows API declarations the drive selector uses, with the SDK's
// signatures, so its Windows code can be compiled (not linked) on Linux.
// Only declarations: nothing here is ever called.

typedef unsigned long DWORD;
typedef DWORD* LPDWORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef wchar_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;

#define MAX_PATH 260
#define NO_ERROR 0L

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

extern "C" {
DWORD GetLogicalDrives(void);
UINT GetDriveTypeW(LPCWSTR lpRootPathName);
BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);
}

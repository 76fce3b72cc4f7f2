#pragma once
// See windows.h beside this file.
#include <windows.h>

extern "C" {
DWORD WNetGetConnectionW(LPCWSTR lpLocalName, LPWSTR lpRemoteName, LPDWORD lpnLength);
}

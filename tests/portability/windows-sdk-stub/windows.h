#pragma once
// The few Windows API declarations of the desktop part's Windows code, with
// the SDK's signatures, so that code compiles (never links) on Linux.

typedef unsigned long DWORD;
typedef DWORD EXECUTION_STATE;

#define ES_SYSTEM_REQUIRED ((DWORD)0x00000001)
#define ES_DISPLAY_REQUIRED ((DWORD)0x00000002)
#define ES_CONTINUOUS ((DWORD)0x80000000)

extern "C" {
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE esFlags);
}

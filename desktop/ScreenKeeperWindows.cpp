// ScreenKeeper.h on Windows.
#include "ScreenKeeper.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

ScreenKeeper::ScreenKeeper(QObject* parent) : QObject(parent) {}

ScreenKeeper::~ScreenKeeper() { SetHeld(false); }

void ScreenKeeper::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    // The request belongs to the calling thread, always the window thread
    // here: ES_CONTINUOUS keeps it until the next call replaces it.
    ::SetThreadExecutionState(held ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED : ES_CONTINUOUS);
}

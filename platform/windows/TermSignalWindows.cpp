// TermSignal.h on Windows: a window program gets no SIGTERM; it is asked to
// close through its windows (WM_CLOSE, WM_ENDSESSION), which Qt handles.
#include "TermSignal.h"

TermSignal::TermSignal(QObject* parent) : QObject(parent) {}

TermSignal::~TermSignal() = default;

void TermSignal::OnSignal(int) {}

#pragma once
// When the heap's free pages go back during a run (HeapPages does how).
//
// Once libmpv has found a file's format it has freed its 10 MiB probe
// buffer, but what libmpv allocates meanwhile settles inside it, so that
// the next open's buffer would not fit there and take 10 MiB more. A file
// that plays on well before its follower is opened hands the free pages
// back meanwhile: after its first sound (which reuses what was freed while
// the file opened). Trimming holds the heap's lock for 0.5-3 ms, so it is
// never done near a join, or in a run of short files: that slowed the joins.

#include <optional>

class QObject;

namespace HeapCare {

// How long after a file's load the pages go back, and how much longer than
// that, at least, the file must play before its follower is asked for
// (`askLead` seconds before its end).
constexpr int kAfterLoadMs = 500;
constexpr double kLeadSeconds = 1.5;

// A file of `seconds` (when known) has loaded: its pages go back later, on
// `context`'s thread, if it lasts long enough.
void FileLoaded(QObject* context, std::optional<double> seconds, double askLead);

} // namespace HeapCare

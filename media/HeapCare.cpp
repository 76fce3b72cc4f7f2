/*
 * Queues one delayed trim per long enough file; an unknown length gets none.
 */
#include "HeapCare.h"

#include "HeapPages.h"

#include <QTimer>

namespace HeapCare {

void FileLoaded(QObject* context, std::optional<double> seconds, double askLead) {
    // With askLead 2, a 3.5 s file is still too short.
    if (seconds && *seconds > askLead + kLeadSeconds)
        QTimer::singleShot(kAfterLoadMs, context, [] { HeapPages::GiveBack(); });
}

} // namespace HeapCare

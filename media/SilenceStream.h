#pragma once
// A second of silence that libmpv reads from memory, as a WAV in the
// output's own format. Queued behind a play that nothing follows, it ends
// that play exactly like a join does: when its first sample is heard, the
// play's sound has ended. (Left to libmpv, the end of the last file is known
// only once libmpv's own buffer has emptied, while the sound server still
// holds tens of ms of it.) It also stands in for a queued file libmpv could
// not open, and the warm-up loads it before the first file.

#include <QByteArray>

struct mpv_handle;

namespace SilenceStream {

// The URL that opens it, once Register has run on the core.
extern const QByteArray kUrl;
// Options of its every load but the warm-up's: it is known to be a WAV file.
extern const QByteArray kOptions;
// The warm-up's: its format found by probing. The first probe of a process
// touches every demuxer's probe code (about 30 ms on a small machine), which
// the first click then need not do.
extern const QByteArray kWarmOptions;

// Adds the stream's protocol to `core`; throws Exception when libmpv refuses.
void Register(mpv_handle* core);

} // namespace SilenceStream

/*
 * Builds one second of silent WAV once and serves it to libmpv from memory through stream
 * callbacks. Register ties the protocol to a core and has to run before that core loads kUrl. Each
 * open then gets its own Reader, while the WAV bytes are shared and never change.
 */
#include "SilenceStream.h"

#include "Exception.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace SilenceStream {

namespace {

constexpr char kProtocol[] = "sorvanta-silence";

const QByteArray& Wav() {
    static const QByteArray wav = [] {
        constexpr std::uint32_t kRate = 44100, kFrames = kRate, kFrameBytes = 4;
        constexpr std::uint32_t kData = kFrames * kFrameBytes;
        auto le = [](QByteArray& out, std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
        };
        QByteArray out = "RIFF";
        // The RIFF length leaves out its own first 8 bytes: 36 header bytes plus 44100 * 4 =
        // 176400 data bytes gives 176436, in a file of 176444.
        le(out, 36 + kData, 4);
        out += "WAVEfmt ";
        le(out, 16, 4);
        le(out, 1, 2);  // PCM
        le(out, 2, 2);  // stereo
        le(out, kRate, 4);
        le(out, kRate * kFrameBytes, 4);
        le(out, kFrameBytes, 2);
        le(out, 16, 2);
        out += "data";
        le(out, kData, 4);
        out += QByteArray(int(kData), '\0');
        return out;
    }();
    return wav;
}

struct Reader {
    std::int64_t position = 0;
};

// libmpv threads; they touch nothing but the reader and the constant data.
int Open(void*, char*, mpv_stream_cb_info* info) {
    info->cookie = new Reader;
    info->read_fn = [](void* cookie, char* buffer, std::uint64_t bytes) -> std::int64_t {
        auto* reader = static_cast<Reader*>(cookie);
        const QByteArray& wav = Wav();
        const std::int64_t n = std::min<std::int64_t>(std::int64_t(bytes), wav.size() - reader->position);
        // At the end of the WAV n is 0, and returning 0 tells libmpv the stream is over.
        if (n <= 0) return 0;
        std::memcpy(buffer, wav.constData() + reader->position, std::size_t(n));
        reader->position += n;
        return n;
    };
    info->seek_fn = [](void* cookie, std::int64_t offset) -> std::int64_t {
        // An offset equal to the size is allowed, and the next read then reports the end. The
        // bound keeps position within the WAV, which the subtraction in read_fn relies on.
        if (offset < 0 || offset > Wav().size()) return MPV_ERROR_GENERIC;
        static_cast<Reader*>(cookie)->position = offset;
        return offset;
    };
    info->size_fn = [](void*) -> std::int64_t { return Wav().size(); };
    // Frees the Reader that Open allocated; the WAV itself lives on.
    info->close_fn = [](void* cookie) { delete static_cast<Reader*>(cookie); };
    return 0;
}

} // namespace

const QByteArray kUrl = QByteArrayLiteral("sorvanta-silence://");
const QByteArray kWarmOptions = QByteArrayLiteral("demuxer-lavf-probe-info=nostreams");
// Must stay below kWarmOptions: constants in one source file are initialised in order.
const QByteArray kOptions = QByteArrayLiteral("demuxer-lavf-format=wav,") + kWarmOptions;

void Register(mpv_handle* core) {
    Wav();  // made here, never first on a libmpv thread
    const int error = mpv_stream_cb_add_ro(core, kProtocol, nullptr, &Open);
    if (error < 0)
        throw Exception(QStringLiteral("The media library refused a stream: %1")
                            .arg(QString::fromUtf8(mpv_error_string(error))));
}

} // namespace SilenceStream

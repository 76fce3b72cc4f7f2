// The Standard MIDI File checker on arbitrary bytes. Besides not crashing or
// hanging, what it reports must hold together:
//  * an accepted file has a sane header (format 0-2, at least one track,
//    format 0 with exactly one, a metrical division) and a finite,
//    non-negative length;
//  * a refused one names a fault at an offset inside the file;
//  * bytes after the last announced track change nothing;
//  * the same bytes give the same answer.

#include "FuzzSupport.h"
#include "SmfParser.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string Describe(const SmfResult& r) {
    if (!r.ok) return "refused: " + r.error + " at " + std::to_string(r.offset);
    return "format " + std::to_string(r.info.format) + ", " + std::to_string(r.info.tracks) + " tracks, division " +
           std::to_string(r.info.division) + ", end tick " + std::to_string(r.info.endTick) + ", " +
           std::to_string(r.info.seconds) + " s, " + std::to_string(r.info.noteOns) + " note-ons";
}

bool Same(const SmfResult& a, const SmfResult& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.error == b.error && a.offset == b.offset;
    return a.info.format == b.info.format && a.info.tracks == b.info.tracks && a.info.division == b.info.division &&
           a.info.endTick == b.info.endTick && a.info.seconds == b.info.seconds && a.info.noteOns == b.info.noteOns;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const SmfResult r = ParseSmf(bytes);

    if (r.ok) {
        const SmfInfo& i = r.info;
        FUZZ_CHECK(size >= 14 && std::equal(data, data + 4, "MThd"), Describe(r));
        FUZZ_CHECK(i.format >= 0 && i.format <= 2, Describe(r));
        FUZZ_CHECK(i.tracks >= 1 && i.tracks <= 0xFFFF, Describe(r));
        FUZZ_CHECK(i.format != 0 || i.tracks == 1, Describe(r));
        FUZZ_CHECK(i.division >= 1 && i.division <= 0x7FFF, Describe(r));
        FUZZ_CHECK(std::isfinite(i.seconds) && i.seconds >= 0.0, Describe(r));
        FUZZ_CHECK(i.endTick != 0 || i.seconds == 0.0, Describe(r));
        FUZZ_CHECK(i.noteOns >= 0 && std::size_t(i.noteOns) <= size / 2, Describe(r));
        // Every track needs at least its End of Track (4 bytes) in an 8-byte
        // chunk header, after the 14-byte file header.
        FUZZ_CHECK(14 + std::size_t(i.tracks) * 12 <= size, Describe(r));

        // Trailing bytes are ignored.
        std::vector<std::uint8_t> longer(data, data + size);
        for (std::uint8_t b : {0x4D, 0x54, 0x72, 0x6B, 0xFF, 0x00, 0x90}) longer.push_back(b);
        const SmfResult extended = ParseSmf(longer);
        FUZZ_CHECK(Same(r, extended), Describe(r) + " / with trailing bytes: " + Describe(extended));
    } else {
        FUZZ_CHECK(!r.error.empty(), Describe(r));
        FUZZ_CHECK(r.offset <= size, Describe(r));
    }

    const SmfResult again = ParseSmf(bytes);
    FUZZ_CHECK(Same(r, again), Describe(r) + " / again: " + Describe(again));
    return 0;
}

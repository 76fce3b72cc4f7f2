/*
 * Unwraps an RMID file if there is one, checks the MIDI header, then walks the chunks and each
 * track's events. The tracks add their tempo changes to one shared list, which is sorted at the
 * end to turn the longest track's ticks into seconds. Any broken rule throws a Fault from wherever
 * it is found, and ParseSmf alone catches it and turns it into a failed SmfResult.
 */
#include "SmfParser.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The offset counts from the start of the span the thrower was given, so for a song inside an RMID
// file ParseSmf still has to add where that song begins.
struct Fault {
    std::string what;
    std::size_t offset;
};

struct Tempo {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

// A cursor over one track that cannot read past the track's end, even when the file goes on.
// Positions count from the start of the whole span, not of the track, so they can go into a Fault
// as they are. The caller must have checked that begin <= end <= bytes.size().
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end)
        : bytes_(bytes), pos_(begin), end_(end) {}

    std::size_t Pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= end_; }
    // Cannot wrap below zero, because Byte and Skip never move pos_ beyond end_.
    std::size_t Left() const { return end_ - pos_; }

    std::uint8_t Byte(const char* what) {
        if (pos_ >= end_) throw Fault{std::string("track ends inside ") + what, pos_};
        return bytes_[pos_++];
    }
    std::uint8_t Peek(const char* what) const {
        if (pos_ >= end_) throw Fault{std::string("track ends inside ") + what, pos_};
        return bytes_[pos_];
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    std::uint32_t Vlq(const char* what) {
        const std::size_t start = pos_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte(what);
            // The high bit says another byte follows, and the low seven bits are appended. For
            // example 81 48 gives (1 << 7) | 0x48 = 200.
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) return value;
        }
        throw Fault{std::string("over-long variable-length number in ") + what, start};
    }
    void Skip(std::uint32_t count, const char* what) {
        // Compared with what is left rather than by adding to pos_, so a huge count cannot
        // overflow the check.
        if (count > Left()) throw Fault{std::string(what) + " runs past the end of its track", pos_};
        pos_ += count;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
    std::size_t end_;
};

// Like Be16, Tag and Le32, this does no bounds check: the caller must know that the bytes from
// `at` on exist.
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           std::uint32_t(b[at + 3]);
}
std::uint16_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t((b[at] << 8) | b[at + 1]);
}
bool Tag(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    return std::equal(tag, tag + 4, b.begin() + std::ptrdiff_t(at));
}

// Number of data bytes of a channel message by its status byte.
int DataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    // Program change (C0) and channel pressure (D0) carry one data byte; the other channel
    // messages carry two.
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Walks one track's events; returns its length in ticks.
std::uint64_t ParseTrack(Reader& r, std::vector<Tempo>& tempi, int& noteOns) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;  // running status; 0 while there is none
    while (true) {
        if (r.AtEnd()) throw Fault{"track has no End of Track event", r.Pos()};
        tick += r.Vlq("delta time");
        const std::size_t eventAt = r.Pos();
        // Only peeked at, because under running status this byte is already the message's first
        // data byte and has to be left for the loop below.
        std::uint8_t status = r.Peek("event");
        if (status & 0x80) {
            r.Byte("event");
        } else {
            // A data byte first: the previous channel status repeats.
            if (!running) throw Fault{"data byte without a status (no running status)", eventAt};
            status = running;
        }

        if (status == 0xFF) {
            const std::uint8_t type = r.Byte("meta event");
            if (type & 0x80) throw Fault{"meta event type above 0x7F", eventAt};
            const std::uint32_t length = r.Vlq("meta event length");
            if (type == 0x2F) {
                if (length != 0) throw Fault{"End of Track with a non-zero length", eventAt};
                // Anything left in the chunk after this event is not looked at; the caller moves
                // on by the chunk's length.
                return tick;
            }
            if (type == 0x51) {
                if (length != 3) throw Fault{"tempo event of length other than 3", eventAt};
                const std::uint32_t hi = r.Byte("tempo event");
                const std::uint32_t mid = r.Byte("tempo event");
                const std::uint32_t lo = r.Byte("tempo event");
                // Stored with the absolute tick, since the list mixes all tracks. The bytes 07 A1
                // 20 make 500000 microseconds per quarter note.
                tempi.push_back({tick, (hi << 16) | (mid << 8) | lo});
            } else {
                r.Skip(length, "meta event");
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t length = r.Vlq("system exclusive length");
            r.Skip(length, "system exclusive event");
            continue;
        }
        // What is left above F0 has no length to skip by, and without this check would be read as
        // a channel message.
        if (status > 0xF0) throw Fault{"system message not allowed in a MIDI file", eventAt};

        running = status;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < DataBytes(status); ++i) {
            data[i] = r.Byte("channel message");
            if (data[i] & 0x80) throw Fault{"channel message data byte above 0x7F", eventAt};
        }
        // A note-on with velocity 0 means note-off, so it is not counted.
        if ((status & 0xF0) == 0x90 && data[1] > 0) ++noteOns;
    }
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

// The Standard MIDI File inside a RIFF "RMID" form: the body of its "data"
// chunk, as [begin, begin + size) of `bytes`. Other chunks ("INFO" lists and
// the like) are skipped; chunks are padded to an even length.
std::pair<std::size_t, std::size_t> FindRmidData(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !Tag(bytes, 8, "RMID")) throw Fault{"RIFF file that is not an RMID MIDI file", 8};
    // The form's own length bounds its chunks, and the file bounds the form.
    const std::size_t formEnd = std::min<std::size_t>(bytes.size(), std::size_t(Le32(bytes, 4)) + 8);
    std::size_t pos = 12;
    // formEnd is tested first so that formEnd - 8 cannot wrap. The padding byte can put pos one
    // past formEnd, which also ends the loop.
    while (formEnd >= 8 && pos <= formEnd - 8) {
        const std::size_t length = Le32(bytes, pos + 4);
        const std::size_t body = pos + 8;
        if (Tag(bytes, pos, "data")) {
            if (length > formEnd - body) throw Fault{"RMID data chunk runs past the end of the file", pos + 4};
            return {body, length};
        }
        if (length > formEnd - body) break;
        // An odd length is followed by one pad byte: a 5-byte chunk at 12 has its body at 20, and
        // the next chunk starts at 26.
        pos = body + length + (length & 1);
    }
    throw Fault{"RMID file without a data chunk", pos};
}

// The song of a bare Standard MIDI File; throws Fault.
void ParseSmfBody(std::span<const std::uint8_t> bytes, SmfResult& result) {
    {
        if (bytes.size() < 14 || !Tag(bytes, 0, "MThd")) throw Fault{"not a Standard MIDI File (no MThd header)", 0};
        const std::uint32_t headerLength = Be32(bytes, 4);
        if (headerLength < 6) throw Fault{"MThd header shorter than 6 bytes", 4};
        // The size is at least 14 here, so the subtraction cannot wrap.
        if (headerLength > bytes.size() - 8) throw Fault{"MThd header runs past the end of the file", 4};
        SmfInfo& info = result.info;
        info.format = Be16(bytes, 8);
        info.tracks = Be16(bytes, 10);
        const std::uint16_t division = Be16(bytes, 12);
        if (info.format > 2) throw Fault{"unknown MIDI file format " + std::to_string(info.format), 8};
        if (info.tracks == 0) throw Fault{"MIDI file with no tracks", 10};
        if (info.format == 0 && info.tracks != 1) throw Fault{"format 0 MIDI file with more than one track", 10};
        if (division & 0x8000) throw Fault{"SMPTE time division is not supported", 12};
        if (division == 0) throw Fault{"time division of zero ticks per quarter note", 12};
        info.division = division;

        std::vector<Tempo> tempi;
        std::size_t pos = 8 + std::size_t(headerLength);
        int found = 0;
        while (found < info.tracks) {
            // pos never exceeds the size, because the header and each chunk were checked to fit
            // before pos moved past them.
            if (bytes.size() - pos < 8) {
                throw Fault{"file ends after " + std::to_string(found) + " of " + std::to_string(info.tracks) +
                                " tracks",
                            pos};
            }
            const std::uint32_t length = Be32(bytes, pos + 4);
            if (length > bytes.size() - pos - 8) throw Fault{"chunk length runs past the end of the file", pos + 4};
            const std::size_t body = pos + 8;
            if (Tag(bytes, pos, "MTrk")) {
                Reader r(bytes, body, body + length);
                // The song lasts as long as its longest track.
                info.endTick = std::max(info.endTick, ParseTrack(r, tempi, info.noteOns));
                ++found;
            } else if (!std::all_of(bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + 4),
                                    [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; })) {
                // Other chunks are skipped only if their type is printable ASCII; a wrong length
                // that lands in the middle of data is thus likely to be reported here.
                throw Fault{"chunk type is not a four-letter name", pos};
            }
            pos = body + length;
        }

        // Ticks to seconds: the tempo map applies to all tracks alike, as the
        // synthesizer's player applies it.
        std::stable_sort(tempi.begin(), tempi.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
        // Adds up the stretches between tempo changes. With 480 ticks per quarter note, a change
        // to 250000 at tick 960 and the end at 1920, that is 1.0 s + 0.5 s = 1.5 s.
        double seconds = 0.0;
        std::uint64_t at = 0;
        std::uint32_t micros = 500000;  // 120 quarter notes per minute until told otherwise
        for (const Tempo& change : tempi) {
            // A change on the last tick has no time left to govern.
            if (change.tick >= info.endTick) break;
            seconds += double(change.tick - at) * micros / (1e6 * division);
            at = change.tick;
            // Of several changes on one tick the last in the list wins, as the stretches between
            // them are zero ticks long. The stable sort keeps them in track order.
            micros = change.microsPerQuarter;
        }
        seconds += double(info.endTick - at) * micros / (1e6 * division);
        info.seconds = seconds;
        result.ok = true;
    }
}

} // namespace

SmfResult ParseSmf(std::span<const std::uint8_t> bytes) {
    SmfResult result;
    std::size_t begin = 0;
    try {
        std::size_t size = bytes.size();
        if (bytes.size() >= 4 && Tag(bytes, 0, "RIFF")) std::tie(begin, size) = FindRmidData(bytes);
        // Set before the song is checked, so these are filled in even when ParseSmfBody then
        // fails.
        result.smfBegin = begin;
        result.smfSize = size;
        ParseSmfBody(bytes.subspan(begin, size), result);
    } catch (const Fault& fault) {
        result.ok = false;
        result.error = fault.what;
        // A fault at 12 in a song that begins at byte 20 is reported as 32. If FindRmidData threw,
        // begin is still 0 and its offset already counts from the file's start. info may hold
        // values read before the fault, so it means something only when ok is true.
        result.offset = begin + fault.offset;
    }
    return result;
}

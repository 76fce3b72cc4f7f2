// The Standard MIDI File checker: tables of well-formed and broken files,
// built byte by byte, plus truncations and random corruptions of a good one.

#include "SmfParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds Standard MIDI Files in memory and checks what ParseSmf reports for them. Small helpers
// nest: Cat joins pieces, Header and Track add the big-endian MIDI framing, and RiffChunk and Rmid
// wrap a finished song in little-endian RIFF. The two tables feed whole files to the parser, a
// good one having to yield its length, last tick and note count, a bad one a message and an offset
// within the file. The last two tests start from a good song and cut or overwrite its bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Most significant byte first, as MIDI files store numbers; each cast keeps the low eight bits, so
// Be32(1000) gives 00 00 03 E8.
Bytes Be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes Be16(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }

// The length is written into the chunk and also sets its real size, so 10 adds four zero bytes
// after the division. A length below 6 would cut the division off and a huge one would allocate
// that much, so the broken-length cases spell out their bytes instead.
Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division, std::uint32_t length = 6) {
    Bytes h = Cat({{'M', 'T', 'h', 'd'}, Be32(length), Be16(format), Be16(tracks), Be16(division)});
    h.resize(8 + length, 0);  // a longer header's extra bytes
    return h;
}

// Copies exactly four characters of the type, without a terminator, so the pointer must have at
// least four. The length written is the body's true size; a case that needs a false one has to
// build its chunk by hand.
Bytes Chunk(const char* type, const Bytes& body) {
    return Cat({Bytes(type, type + 4), Be32(std::uint32_t(body.size())), body});
}
Bytes Track(const Bytes& events) { return Chunk("MTrk", events); }

// The first byte is the delta time. Cases that need a later end write 0x83 0x60 in its place: 3 *
// 128 + 96 = 480 ticks.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};  // End of Track, no delay

// Microseconds per quarter note in three bytes, so 500000 becomes 07 A1 20; bits above the 24th
// are dropped.
Bytes Tempo(std::uint32_t micros) {
    return {0x00, 0xFF, 0x51, 0x03, std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)};
}

// Three eighth notes at 480 ticks per quarter, as the song fixture has them:
// 720 ticks, two note-ons by running status, one note-off as velocity 0.
const Bytes kNotes = {0x00, 0xC0, 0x49,                                  // program change
                      0x00, 0x90, 0x45, 0x64, 0x81, 0x70, 0x45, 0x00,    // on; 240 later off (running)
                      0x00, 0x45, 0x64, 0x81, 0x70, 0x80, 0x45, 0x40,    // on (running); off
                      0x00, 0x90, 0x45, 0x64, 0x81, 0x70, 0x80, 0x45, 0x40};

// RIFF chunks are little-endian and padded to an even length.
Bytes Le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
// The size field holds the length without the pad byte. The five-byte INFO body used below is
// announced as 5 but takes 4 + 4 + 5 + 1 = 14 bytes.
Bytes RiffChunk(const char* type, const Bytes& body) {
    Bytes chunk = Cat({Bytes(type, type + 4), Le32(std::uint32_t(body.size())), body});
    if (body.size() % 2) chunk.push_back(0);
    return chunk;
}
// A RIFF "RMID" form holding these chunks, as Windows saves MIDI.
Bytes Rmid(const Bytes& chunks) {
    // The form's size counts the four letters RMID and the chunks, not the eight bytes of RIFF and
    // the size itself.
    return Cat({{'R', 'I', 'F', 'F'}, Le32(std::uint32_t(4 + chunks.size())), {'R', 'M', 'I', 'D'}, chunks});
}

// 720 ticks at 480 per quarter and half a second per quarter make 0.75 s. The song must end with
// its End of Track: bytes after the last track are accepted, so with any here the truncation test
// would meet cuts that still parse.
Bytes GoodSong() { return Cat({Header(0, 1, 480), Track(Cat({Tempo(500000), kNotes, kEnd}))}); }

struct ValidCase {
    const char* name;
    Bytes file;
    double seconds;
    std::uint64_t endTick;
    int noteOns;
};

TEST(SmfParser, AcceptsWellFormedFilesAndMeasuresThem) {
    // In the format 1 row the first track's tempo also times the second: 720 + 480 = 1200 ticks
    // are 2.5 quarters of 0.25 s, or 0.625 s. In the sysex row the last note event has no status
    // byte and relies on the 0x90 sent before the sysex; its delta 0x60 is 96 ticks, or 0.1 s.
    const ValidCase cases[] = {
        {"only an end of track", Cat({Header(0, 1, 96), Track(kEnd)}), 0.0, 0, 0},
        {"the song fixture", GoodSong(), 0.75, 720, 3},
        {"default tempo is 120 bpm", Cat({Header(0, 1, 480), Track(Cat({kNotes, kEnd}))}), 0.75, 720, 3},
        {"tempo change mid-song",
         // 480 ticks at 0.5 s per quarter, then 480 at 1 s per quarter.
         Cat({Header(0, 1, 480), Track(Cat({Tempo(500000), {0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
                                              {0x83, 0x60, 0xFF, 0x2F, 0x00}}))}),
         1.5, 960, 0},
        {"format 1: tempo track and a longer note track",
         Cat({Header(1, 2, 480), Track(Cat({Tempo(250000), kEnd})), Track(Cat({kNotes, {0x83, 0x60, 0xFF, 0x2F, 0x00}}))}),
         0.625, 1200, 3},
        {"format 2, unknown chunk between tracks, trailing bytes after the last",
         Cat({Header(2, 2, 480), Track(kEnd), Chunk("XFIH", {1, 2, 3}), Track(Cat({kNotes, kEnd})), {0xDE, 0xAD}}),
         0.75, 720, 3},
        {"header longer than six bytes", Cat({Header(0, 1, 480, 10), Track(Cat({kNotes, kEnd}))}), 0.75, 720, 3},
        {"sysex, escape, text meta; running status kept across them",
         Cat({Header(0, 1, 480),
              Track(Cat({{0x00, 0x90, 0x3C, 0x40},
                         {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7},
                         {0x00, 0xF7, 0x01, 0x42},
                         {0x00, 0xFF, 0x01, 0x02, 'h', 'i'},
                         {0x60, 0x3C, 0x00},
                         kEnd}))}),
         0.1, 96, 1},
        {"RMID: the song in the data chunk", Rmid(RiffChunk("data", GoodSong())), 0.75, 720, 3},
        {"RMID: an odd-length INFO list before the data chunk",
         Rmid(Cat({RiffChunk("LIST", {'I', 'N', 'F', 'O', 'x'}), RiffChunk("data", GoodSong())})), 0.75, 720, 3},
        {"longest variable-length delta",
         Cat({Header(0, 1, 0x7FFF), Track({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00})}),
         0x0FFFFFFF * 0.5 / 0x7FFF, 0x0FFFFFFF, 0},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SmfResult r = ParseSmf(c.file);
        // A rejected file ends the whole test here, because its measurements would mean nothing.
        ASSERT_TRUE(r.ok) << r.error << " at " << r.offset;
        // Seconds come from floating-point arithmetic and get a nanosecond of tolerance; ticks and
        // notes are whole numbers and must match exactly.
        EXPECT_NEAR(r.info.seconds, c.seconds, 1e-9);
        EXPECT_EQ(r.info.endTick, c.endTick);
        EXPECT_EQ(r.info.noteOns, c.noteOns);
    }
}

struct InvalidCase {
    const char* name;
    Bytes file;
    const char* error;  // a part of the message
};

TEST(SmfParser, TellsWhereTheSongOfAnRmidFileLies) {
    const Bytes song = GoodSong();
    const Bytes info = RiffChunk("LIST", {'I', 'N', 'F', 'O', 'x'});
    const SmfResult r = ParseSmf(Rmid(Cat({info, RiffChunk("data", song)})));
    ASSERT_TRUE(r.ok) << r.error;
    // 12 bytes of RIFF, size and RMID, then the padded INFO list of 14, then the data chunk's own
    // 8-byte head: the song starts at 34.
    EXPECT_EQ(r.smfBegin, 12 + info.size() + 8);
    EXPECT_EQ(r.smfSize, song.size());
    const SmfResult bare = ParseSmf(song);
    EXPECT_EQ(bare.smfBegin, 0u);
    EXPECT_EQ(bare.smfSize, song.size());
}

TEST(SmfParser, RejectsBrokenFilesSayingWhy) {
    const Bytes header = Header(0, 1, 480);
    // Rows whose length field lies write the chunk out by hand, since Chunk can't. 0xE728 has its
    // top bit set, which marks SMPTE time instead of ticks per quarter. The five-byte delta has
    // four continuation bytes where the format allows four bytes in all.
    const InvalidCase cases[] = {
        {"empty", {}, "no MThd"},
        {"a WAV file", Cat({{'R', 'I', 'F', 'F'}, Be32(36), {'W', 'A', 'V', 'E'}, Bytes(32, 0)}), "not an RMID"},
        {"header only", header, "ends after 0 of 1"},
        {"header length 5", Cat({{'M', 'T', 'h', 'd'}, Be32(5), Be16(0), Be16(1), Be16(480), Track(kEnd)}), "shorter than 6"},
        {"header length past the end", Cat({{'M', 'T', 'h', 'd'}, Be32(0x7FFFFFF0), Be16(0), Be16(1), Be16(480)}), "past the end of the file"},
        {"format 3", Cat({Header(3, 1, 480), Track(kEnd)}), "format 3"},
        {"no tracks", Cat({Header(1, 0, 480), Track(kEnd)}), "no tracks"},
        {"format 0 with two tracks", Cat({Header(0, 2, 480), Track(kEnd), Track(kEnd)}), "more than one track"},
        {"SMPTE division", Cat({Header(0, 1, 0xE728), Track(kEnd)}), "SMPTE"},
        {"zero division", Cat({Header(0, 1, 0), Track(kEnd)}), "zero ticks"},
        {"track length past the end", Cat({header, {'M', 'T', 'r', 'k'}, Be32(1000), kEnd}), "past the end of the file"},
        {"fewer tracks than announced", Cat({Header(1, 3, 480), Track(kEnd), Track(kEnd)}), "ends after 2 of 3"},
        {"no end of track", Cat({header, Track(kNotes)}), "no End of Track"},
        {"note-on cut short", Cat({header, Track({0x00, 0x90, 0x3C})}), "ends inside channel message"},
        {"data byte with no status", Cat({header, Track(Cat({{0x00, 0x3C, 0x40}, kEnd}))}), "no running status"},
        {"status byte as data", Cat({header, Track(Cat({{0x00, 0x90, 0x3C, 0x90}, kEnd}))}), "data byte above 0x7F"},
        {"meta length past the track", Cat({header, Track({0x00, 0xFF, 0x01, 0x40, 'x'})}), "meta event runs past"},
        {"sysex length past the track", Cat({header, Track({0x00, 0xF0, 0x7F, 0x01})}), "system exclusive event runs past"},
        {"five-byte delta", Cat({header, Track(Cat({{0x81, 0x81, 0x81, 0x81, 0x01}, kEnd}))}), "over-long"},
        {"system common message", Cat({header, Track(Cat({{0x00, 0xF2, 0x00, 0x00}, kEnd}))}), "system message"},
        {"tempo of two bytes", Cat({header, Track(Cat({{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, kEnd}))}), "tempo event"},
        {"end of track with data", Cat({header, Track({0x00, 0xFF, 0x2F, 0x01, 0x00})}), "non-zero length"},
        {"RMID without a data chunk", Rmid(RiffChunk("LIST", {'I', 'N', 'F', 'O'})), "without a data chunk"},
        {"RMID whose data chunk is cut",
         Cat({{'R', 'I', 'F', 'F'}, Le32(1000), {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'}, Le32(900), GoodSong()}),
         "data chunk runs past"},
        {"RMID holding no MIDI file", Rmid(RiffChunk("data", {1, 2, 3, 4})), "no MThd"},
        {"binary chunk type", Cat({header, Chunk("\x01\x02\x03\x04", {}), Track(kEnd)}), "four-letter name"},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SmfResult r = ParseSmf(c.file);
        EXPECT_FALSE(r.ok);
        // Only a part of the message is compared, so the wording around it may change. Each row
        // needs a non-empty part, as an empty string is found in every message.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << "message: " << r.error;
        // An offset equal to the size is allowed, for errors found at the very end; for the empty
        // file 0 is the only one that passes.
        EXPECT_LE(r.offset, c.file.size());
    }
}

TEST(SmfParser, EveryTruncationOfAGoodFileIsRejected) {
    const Bytes song = GoodSong();
    // Without this, a parser that rejects everything would pass the loop below.
    ASSERT_TRUE(ParseSmf(song).ok);
    // Runs from the empty file to one byte short of the whole song.
    for (std::size_t length = 0; length < song.size(); ++length) {
        const Bytes cut(song.begin(), song.begin() + std::ptrdiff_t(length));
        EXPECT_FALSE(ParseSmf(cut).ok) << "cut to " << length << " bytes";
    }
}

TEST(SmfParser, RandomCorruptionsNeverReadOutOfBounds) {
    // Run under the sanitizers this is a small fuzzer; either way every
    // answer must be coherent.
    const Bytes song = Cat({Header(1, 2, 480), Track(Cat({Tempo(400000), kEnd})), Track(Cat({kNotes, kEnd}))});
    // The fixed seed repeats the same corruptions on each run, so a failing round can be
    // reproduced. Using the generator's raw output with % keeps it the same across standard
    // libraries, which the library distributions don't promise.
    std::mt19937 random(20240601);
    for (int round = 0; round < 20000; ++round) {
        Bytes file = song;
        // One to four writes, which may hit the same byte twice or put back the value it had. A
        // round can therefore leave the song valid, so both outcomes are accepted below.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) file[random() % file.size()] = std::uint8_t(random());
        // About one round in four is also cut, to anything from empty to one byte short.
        if (random() % 4 == 0) file.resize(random() % file.size());
        const SmfResult r = ParseSmf(file);
        if (r.ok) {
            EXPECT_GE(r.info.seconds, 0.0);
            EXPECT_GT(r.info.division, 0);
        } else {
            EXPECT_FALSE(r.error.empty());
            EXPECT_LE(r.offset, file.size());
        }
    }
}

} // namespace

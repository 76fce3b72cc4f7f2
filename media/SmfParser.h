#pragma once
// Checks a Standard MIDI File and measures the song in it.
//
// FluidSynth accepts anything it is given and only parses in its own thread
// later, so a file must be proved well-formed before it is played: this
// parser walks every chunk and event and either returns the song's facts or
// the first fault found, with its byte offset. Pure C++ with no Qt, so it can
// be fed arbitrary bytes (fuzzing, tables of broken files).
//
// Accepted: header "MThd" of length >= 6 (longer headers are allowed by the
// format; the extra bytes are skipped), format 0, 1 or 2, at least one track,
// metrical time division (ticks per quarter note; SMPTE division is refused
// because the synthesizer cannot play it); then at least ntrks "MTrk" chunks,
// unknown chunk types in between skipped, each wholly inside the file. Every
// track is a sequence of delta time + event: channel messages (running status
// allowed, and kept across meta and sysex events as many writers assume; data
// bytes below 0x80), sysex (F0/F7 + length), meta (FF type length; a tempo
// event has length 3), and ends with End of Track (FF 2F 00). Bytes after the last
// announced track are ignored.
//
// A RIFF "RMID" file (how Windows saves MIDI, usually named .mid) holds a
// Standard MIDI File in its "data" chunk: that file is checked and played
// as if it stood alone. Any other RIFF form, or an RMID without a whole data
// chunk, is refused.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct SmfInfo {
    int format = 0;
    int tracks = 0;
    int division = 0;         // ticks per quarter note
    std::uint64_t endTick = 0;  // the last track's End of Track, in ticks
    double seconds = 0.0;     // endTick through the tempo map
    int noteOns = 0;          // note-ons with a velocity above 0
};

struct SmfResult {
    bool ok = false;
    SmfInfo info;
    std::string error;        // when !ok: what is wrong, in English
    std::size_t offset = 0;   // when !ok: where, in bytes from the start
    // Where the Standard MIDI File lies in the bytes given: all of them, or
    // the data chunk of an RMID file.
    std::size_t smfBegin = 0;
    std::size_t smfSize = 0;
};

SmfResult ParseSmf(std::span<const std::uint8_t> bytes);

// The MIDI stream libmpv plays: a WAV rendered by FluidSynth on demand, read
// here through the same callbacks libmpv uses.

#include "MidiSynth.h"
#include "SmfParser.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kHeader = 44;
constexpr int kFrame = 4;

// An SMF of format 0 at 480 ticks per quarter and 120 bpm.
QByteArray Smf(const QByteArray& events) {
    QByteArray track = events + QByteArray("\x00\xff\x2f\x00", 4);
    QByteArray file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 14);
    file += "MTrk";
    for (int shift : {24, 16, 8, 0}) file += char((track.size() >> shift) & 0xFF);
    return file + track;
}

// A piano A4 for a quarter note (0.5 s), released.
const QByteArray kNote = Smf(QByteArray("\x00\xc0\x00\x00\x90\x45\x7f\x83\x60\x80\x45\x40", 12));
// A church organ A4 never released: it would sound for ever.
const QByteArray kHeldNote = Smf(QByteArray("\x00\xc0\x13\x00\x90\x45\x7f\x83\x60\xff\x01\x01x", 13));

MidiSynth& Synth() {
    static MidiSynth& synth = []() -> MidiSynth& {
        static MidiSynth s;
        s.Acquire();  // the soundfont loads once for the suite
        return s;
    }();
    return synth;
}

// One stream opened as libmpv opens it, closed at scope exit.
class Stream {
public:
    explicit Stream(const QByteArray& url) {
        QByteArray copy = url;
        result_ = MidiSynth::OpenStream(&Synth(), copy.data(), &info_);
    }
    ~Stream() {
        if (result_ == 0) info_.close_fn(info_.cookie);
    }
    int OpenResult() const { return result_; }
    std::int64_t Size() { return info_.size_fn(info_.cookie); }
    std::int64_t Seek(std::int64_t to) { return info_.seek_fn(info_.cookie, to); }
    std::int64_t Read(char* buffer, std::uint64_t n) { return info_.read_fn(info_.cookie, buffer, n); }

    // Everything from the current position to the end, in reads of `chunk`.
    QByteArray ReadAll(std::uint64_t chunk) {
        QByteArray all;
        std::vector<char> buffer(chunk);
        while (true) {
            const std::int64_t n = Read(buffer.data(), chunk);
            EXPECT_GE(n, 0);
            if (n <= 0) break;
            EXPECT_LE(std::uint64_t(n), chunk);
            all.append(buffer.data(), qsizetype(n));
        }
        return all;
    }

private:
    mpv_stream_cb_info info_{};
    int result_ = -1;
};

std::uint32_t Le32(const QByteArray& b, int at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

int Peak(const QByteArray& pcm) {
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const int v = std::int16_t(std::uint16_t(std::uint8_t(pcm[i])) | std::uint16_t(std::uint8_t(pcm[i + 1])) << 8);
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

// Loudness per tenth of a second. Two renderings of a song are alike but
// not equal sample for sample (FluidSynth's block phase, chorus and dither
// differ), so they are compared by their envelopes.
std::vector<double> Envelope(const QByteArray& pcm) {
    std::vector<double> rms;
    const qsizetype window = qsizetype{MidiSynth::kSampleRate / 10} * kFrame;
    for (qsizetype at = 0; at + window <= pcm.size(); at += window) {
        double sum = 0;
        for (qsizetype i = at; i < at + window; i += 2) {
            const double v = std::int16_t(std::uint16_t(std::uint8_t(pcm[i])) | std::uint16_t(std::uint8_t(pcm[i + 1])) << 8);
            sum += v * v;
        }
        rms.push_back(std::sqrt(sum / (double(window) / 2)));
    }
    return rms;
}

void ExpectSameSound(const QByteArray& got, const QByteArray& want) {
    // The end is found per rendered block: lengths agree within two blocks.
    EXPECT_NEAR(double(got.size()), double(want.size()), 2 * 1024 * kFrame);
    const std::vector<double> a = Envelope(got), b = Envelope(want);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        EXPECT_NEAR(a[i], b[i], 0.15 * std::max(a[i], b[i]) + 30) << "at " << i / 10.0 << " s";
    }
}

QByteArray Add(const QByteArray& smf) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(smf.constData()), std::size_t(smf.size()));
    const SmfResult parsed = ParseSmf(bytes);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return Synth().Add(smf, parsed.info.seconds);
}

TEST(MidiStream, IsAWaveSizedToTheSongPlusTailEndingOnceSilent) {
    const QByteArray url = Add(kNote);
    Stream stream(url);
    ASSERT_EQ(stream.OpenResult(), 0);
    const std::int64_t size = stream.Size();
    const std::int64_t frames = std::int64_t(std::ceil(0.5 * MidiSynth::kSampleRate)) +
                                std::int64_t(MidiSynth::kTailSeconds * MidiSynth::kSampleRate);
    EXPECT_EQ(size, kHeader + frames * kFrame);

    const QByteArray all = stream.ReadAll(65536);
    ASSERT_GE(all.size(), kHeader);
    EXPECT_EQ(all.left(4), "RIFF");
    EXPECT_EQ(all.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(all, 4), std::uint32_t(size - 8));
    EXPECT_EQ(Le32(all, 24), std::uint32_t(MidiSynth::kSampleRate));
    EXPECT_EQ(Le32(all, 40), std::uint32_t(size - kHeader));

    const QByteArray pcm = all.mid(kHeader);
    EXPECT_EQ(pcm.size() % kFrame, 0);
    EXPECT_GT(Peak(pcm.left(MidiSynth::kSampleRate * kFrame / 2)), 3000) << "the note sounds";
    // Released notes die away: the stream ends before its cap, after the song.
    EXPECT_LT(pcm.size(), frames * kFrame);
    EXPECT_GE(pcm.size(), std::int64_t(0.5 * MidiSynth::kSampleRate) * kFrame);
    Synth().Remove(url);
}

TEST(MidiStream, AHeldNoteEndsAtTheCap) {
    const QByteArray url = Add(kHeldNote);
    Stream stream(url);
    ASSERT_EQ(stream.OpenResult(), 0);
    const QByteArray all = stream.ReadAll(65536);
    EXPECT_EQ(all.size(), stream.Size());
    EXPECT_GT(Peak(all.right(4096)), 100) << "still sounding when cut";
    char byte;
    EXPECT_EQ(stream.Read(&byte, 1), 0) << "EOF stays EOF";
    Synth().Remove(url);
}

TEST(MidiStream, ReadsOfAnySizeAndSeeksBackGiveTheSameSound) {
    const QByteArray url = Add(kNote);
    QByteArray reference;
    {
        // A loud, never-ending song first: nothing of it may sound into the
        // next stream (the reference would end late and be louder).
        const QByteArray held = Add(kHeldNote);
        Stream loud(held);
        QByteArray buffer(100000, '\0');
        ASSERT_EQ(loud.Read(buffer.data(), std::uint64_t(buffer.size())), buffer.size());
        Synth().Remove(held);
    }
    {
        Stream stream(url);
        reference = stream.ReadAll(1 << 20);
        EXPECT_LT(reference.size(), stream.Size()) << "ended once silent, not at the cap";
    }
    for (std::uint64_t chunk : {1u, 3u, 5u, 4093u}) {
        SCOPED_TRACE(chunk);
        Stream stream(url);
        // Read the first 20000 bytes in odd sizes, then the rest at once.
        QByteArray got;
        std::vector<char> buffer(chunk);
        while (got.size() < 20000) {
            const std::int64_t n = stream.Read(buffer.data(), chunk);
            ASSERT_GT(n, 0);
            got.append(buffer.data(), qsizetype(n));
        }
        got += stream.ReadAll(65536);
        EXPECT_EQ(got.left(kHeader), reference.left(kHeader));
        ExpectSameSound(got.mid(kHeader), reference.mid(kHeader));
    }
    {
        // Seeking back (as libmpv does after probing) starts the song again;
        // seeking ahead skips; the end is EOF; beyond it an error.
        Stream stream(url);
        QByteArray first(30000, '\0');
        ASSERT_EQ(stream.Read(first.data(), 30000), 30000);
        EXPECT_EQ(stream.Seek(kHeader), kHeader);
        ExpectSameSound(stream.ReadAll(8192), reference.mid(kHeader));

        // Inside a frame, 0.2 s in.
        const std::int64_t inside = kHeader + std::int64_t(0.2 * MidiSynth::kSampleRate) * kFrame + 2;
        EXPECT_EQ(stream.Seek(inside), inside);
        const QByteArray tail = stream.ReadAll(777);
        ExpectSameSound(tail.mid(2), reference.mid(inside + 2));

        EXPECT_EQ(stream.Seek(stream.Size()), stream.Size());
        char byte;
        EXPECT_EQ(stream.Read(&byte, 1), 0);
        EXPECT_LT(stream.Seek(stream.Size() + 1), 0);
    }
    Synth().Remove(url);
}

TEST(MidiStream, ANewerStreamSupersedesTheOlderAndUnknownUrlsFail) {
    const QByteArray url = Add(kNote);
    Stream older(url);
    char buffer[4096];
    EXPECT_GT(older.Read(buffer, sizeof buffer), 0);
    Stream newer(url);
    EXPECT_EQ(older.Read(buffer, sizeof buffer), 0) << "the older stream ends";
    EXPECT_GT(newer.Read(buffer, sizeof buffer), 0);

    Synth().Remove(url);
    EXPECT_EQ(Stream(url).OpenResult(), MPV_ERROR_LOADING_FAILED) << "a removed song";
    for (const char* bad : {"sorvanta-midi://", "sorvanta-midi://x1", "sorvanta-midi://99999999999999999999",
                            "other://1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Stream(QByteArray(bad)).OpenResult(), MPV_ERROR_LOADING_FAILED);
    }
}

} // namespace

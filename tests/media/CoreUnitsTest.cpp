// The small units of the media core, each alone: the media kinds table, the
// audio-output order, the no-progress watchdog and the heap's huge pages.

#include "AudioOutputPolicy.h"
#include "FileMask.h"
#include "HeapPages.h"
#include "MediaKinds.h"
#include "StallWatchdog.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(MediaKinds, TheMaskAndTheTableNameTheSameExtensions) {
    const FileMask mask(QString::fromLatin1(MediaKinds::kMask));
    ASSERT_EQ(mask.Patterns().size(), 7);
    for (const QString& pattern : mask.Patterns()) {
        SCOPED_TRACE(pattern.toStdString());
        ASSERT_TRUE(pattern.startsWith(QLatin1String("*.")));
        const QString extension = pattern.mid(1);
        EXPECT_TRUE(MediaKinds::IsKnownExtension(extension));
        EXPECT_TRUE(MediaKinds::IsKnownExtension(extension.toUpper()));
    }
}

TEST(MediaKinds, EachPathGoesToItsDeviceAndWindow) {
    using MediaKinds::Device;
    struct Case {
        const char* path;
        Device device;
        bool video;
    };
    const Case cases[] = {
        {"song.mp3", Device::Sampled, false}, {"SONG.WAV", Device::Sampled, false},
        {"tune.mid", Device::Midi, false},    {"/a/b/TUNE.Mid", Device::Midi, false},
        {"clip.avi", Device::Sampled, true},  {"clip.MPG", Device::Sampled, true},
        {"clip.mpeg", Device::Sampled, true}, {"AVSEQ01.DAT", Device::Sampled, true},
        // Names outside the table go to libmpv, which judges the content.
        {"-", Device::Sampled, false},        {"tune.mid.bak", Device::Sampled, false},
        {"dir.mid/file", Device::Sampled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(MediaKinds::DeviceForPath(path), c.device);
        EXPECT_EQ(MediaKinds::IsVideoExtension(MediaKinds::ExtractFileExt(path)), c.video);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerHeap = true;
#else
constexpr bool kSanitizerHeap = false;
#endif

// The flags ("VmFlags:") of the mapping that holds `address`, from
// /proc/self/smaps; empty when no mapping holds it.
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2) {
            inside = at >= begin && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

TEST(HeapPages, TheLargeBufferIsTakenFromHugePagesUntilTheHeapIsGivenBack) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "glibc only";
#else
    if (kSanitizerHeap) GTEST_SKIP() << "AddressSanitizer's allocator takes the place of glibc's heap";
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(thp, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos) GTEST_SKIP() << "no huge pages here";

    HeapPages::Configure();
    // As FFmpeg takes libmpv's probe buffer: aligned, 10 MiB and its padding.
    constexpr std::size_t kBuffer = (std::size_t{10} << 20) + 64;
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        HeapPages::PrepareLargeBlock();
        void* buffer = nullptr;
        ASSERT_EQ(::posix_memalign(&buffer, 64, kBuffer), 0);
        std::memset(buffer, 0, kBuffer);
        // Its middle lies in a whole huge page of the marked range.
        const char* middle = static_cast<const char*>(buffer) + kBuffer / 2;
        EXPECT_NE(MappingFlags(middle).find(" hg "), std::string::npos) << MappingFlags(middle);
        std::free(buffer);
        HeapPages::GiveBack();
        // Gone back to the system, or no longer marked.
        EXPECT_EQ(MappingFlags(middle).find(" hg "), std::string::npos) << MappingFlags(middle);
    }
#endif
}

// With Linux's outputs and with Windows' (where the one real output is
// already first), whichever system the test runs on.
TEST(AudioOutputPolicy, TriesTheWorkingOutputFirstAndLooksAgainWhenOnlyNullWorked) {
    const struct Case {
        const char* outputs;
        const char* real;       // a real output that works
        const char* realFirst;  // the list then; nullptr: already in effect
        const char* nullFirst;  // the list when only the null output works
    } cases[] = {
        {"pipewire,pulse,alsa,null", "pulse", "pulse,pipewire,alsa,null", "null,pipewire,pulse,alsa"},
        {"wasapi,null", "wasapi", nullptr, "null,wasapi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs);
        qint64 now = 0;
        AudioOutputPolicy policy([&] { return now; }, c.outputs);
        // Nothing known yet: the full list is in effect already.
        EXPECT_EQ(policy.List(), QByteArray(c.outputs));
        EXPECT_EQ(policy.ListForNextFile(), std::nullopt);
        policy.Working(c.real);
        EXPECT_EQ(policy.ListForNextFile(), c.realFirst ? std::optional(QByteArray(c.realFirst)) : std::nullopt);
        EXPECT_EQ(policy.ListForNextFile(), std::nullopt);  // unchanged: nothing to set

        // The sound server went away; only the null output works.
        policy.Working("null");
        EXPECT_EQ(policy.ListForNextFile(), QByteArray(c.nullFirst));
        now += AudioOutputPolicy::kRetry.count() - 1;
        EXPECT_EQ(policy.ListForNextFile(), std::nullopt);
        now += 1;
        // Time to look for a real output again, once.
        EXPECT_EQ(policy.ListForNextFile(), QByteArray(c.outputs));
        policy.Working("null");
        EXPECT_EQ(policy.ListForNextFile(), QByteArray(c.nullFirst));
        policy.Working("");  // an empty report changes nothing
        EXPECT_EQ(policy.ListForNextFile(), std::nullopt);
    }
}

// Runs the event loop until `done` or `ms` have passed.
bool Until(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

TEST(StallWatchdog, CallsStalledOnceWhenThePositionStandsStillForTheBound) {
    struct Case {
        const char* name;
        std::function<std::optional<double>(int)> position;  // by question number
        bool stalls;
    };
    const Case cases[] = {
        {"moving", [](int n) { return std::optional<double>(n * 0.25); }, false},
        {"standing", [](int) { return std::optional<double>(1.0); }, true},
        {"no position at all", [](int) { return std::optional<double>(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int questions = 0;
        int stalls = 0;
        StallWatchdog* self = nullptr;
        StallWatchdog watchdog([&] { self->Position(c.position(questions++)); }, [&] { ++stalls; });
        self = &watchdog;
        watchdog.SetTimeout(std::chrono::milliseconds(600));
        QElapsedTimer clock;
        clock.start();
        watchdog.Start();
        Until([&] { return stalls > 0; }, 1500);
        if (c.stalls) {
            EXPECT_EQ(stalls, 1);
            EXPECT_GE(clock.elapsed(), 600);
            EXPECT_FALSE(watchdog.Running());
        } else {
            EXPECT_EQ(stalls, 0);
            EXPECT_TRUE(watchdog.Running());
        }
        // A stopped watchdog asks nothing more and ignores late answers.
        watchdog.Stop();
        const int asked = questions;
        watchdog.Position(std::nullopt);
        Until([] { return false; }, 400);
        EXPECT_EQ(questions, asked);
        EXPECT_LE(stalls, 1);
    }
}

// A device that joins prepared files, as the libmpv one does: while it
// takes one over, it handles engine events, which ask whether each file
// still queued behind it is wanted.
class JoiningDevice : public MediaDevice {
public:
    void Open(const QString&) override { queued.clear(); }
    void Play() override {}
    void Stop() override { queued.clear(); }
    void Close() override { queued.clear(); }
    bool HasVideo() const override { return false; }
    QSize NaturalSize() const override { return {}; }
    void SetDisplay(QWidget*) override {}
    void SetDisplayRect(const QRect&) override {}
    bool PrepareNext(const QString& path, std::function<bool()> stillWanted) override {
        queued.emplace_back(path, std::move(stillWanted));
        return true;
    }
    int PreparedCount() const override { return int(queued.size()); }
    bool TakeOver(const QString& path) override {
        if (queued.empty() || queued.front().first != path) return false;
        queued.erase(queued.begin());
        for (const auto& [name, stillWanted] : queued) wantedWhileTakingOver.push_back(stillWanted());
        return true;
    }

    std::vector<std::pair<QString, std::function<bool()>>> queued;
    std::vector<bool> wantedWhileTakingOver;
};

class JoiningProvider : public DeviceProvider {
public:
    explicit JoiningProvider(MediaDevice* device) : device_(device) {}
    MediaDevice* DeviceFor(MediaKinds::Device) override { return device_; }

private:
    MediaDevice* device_;
};

TEST(TMediaPlayer, FilesQueuedBehindOneBeingTakenOverStillFollowIt) {
    const QStringList files = {"/m/1.wav", "/m/2.wav", "/m/3.wav", "/m/4.wav"};
    JoiningDevice device;
    TMediaPlayer player;
    player.SetDeviceProvider(std::make_unique<JoiningProvider>(&device));
    int at = 0;
    player.SetFollowing([&](int ahead) { return at + ahead < files.size() ? files[at + ahead] : QString(); });
    int notified = 0;
    QObject::connect(&player, &TMediaPlayer::Notify, [&](NotifyReason) { ++notified; });
    player.SetFileName(files[0]);
    player.Open();
    player.Play();
    for (int i = 0; i < 3; ++i) {
        device.NearEnd();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(device.queued.size(), 3u);

    // The first play ends; the run opens the second file, which is taken
    // over, and the two behind it are still the run's next ones.
    device.Finished(NotifyReason::Successful);
    Until([&] { return notified == 1; }, 1000);
    ASSERT_EQ(notified, 1);
    player.SetFileName(files[++at]);
    player.Open();
    EXPECT_EQ(device.wantedWhileTakingOver, (std::vector<bool>{true, true}));
    ASSERT_EQ(device.queued.size(), 2u);
    EXPECT_TRUE(device.queued[0].second());
    EXPECT_TRUE(device.queued[1].second());
}

} // namespace

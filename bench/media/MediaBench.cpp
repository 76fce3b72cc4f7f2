// Timing of the media component with the real devices on generated files:
//   * Open of a local file (wav, mp3, avi, mpg): median, target < 10 ms;
//   * Open of a MIDI file once the soundfont is loaded: target < 20 ms;
//   * the soundfont load itself;
//   * a play to its end, first play of an open file and a play again;
//   * a run of 20 consecutive 0.5 s WAVs, each opened and played from the
//     previous one's notification: time per entry beyond the audio's own
//     length, target <= 15 ms, beside the mpv command line playing the same
//     files with null outputs in the same run.
//
// Fixtures come from tests/fixtures/make-media.sh (into a temporary
// directory, or the one named by SORVANTA_MEDIA_FIXTURES).

#include "Exception.h"
#include "MidiSynth.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString g_fixtures;
constexpr int kRunEntries = 20;
constexpr double kEntrySeconds = 0.5;

QString Fixture(const QString& name) { return g_fixtures + QLatin1Char('/') + name; }

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Opens the same file over and over (each open closes the previous one).
void BM_Open(benchmark::State& state, const char* file) {
    TMediaPlayer player;
    player.SetFileName(Fixture(QString::fromLatin1(file)));
    player.Open();  // the first open of a kind loads codecs: not what is measured
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        player.Open();
        const double elapsed = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
    }
    player.Close();
    state.counters["median_ms"] = Median(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK_CAPTURE(BM_Open, wav, "tone.wav")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, mp3, "tone.mp3")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, avi, "clip.avi")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, mpg, "clip.mpg")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, dat, "vcd.dat")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, mid, "song.mid")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// Loading the General MIDI soundfont, as the first MIDI open does.
void BM_SoundFontLoad(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        MidiSynth synth;
        synth.Acquire();
        state.SetIterationTime(synth.LoadSeconds());
        ms.push_back(synth.LoadSeconds() * 1000.0);
    }
    state.counters["median_ms"] = Median(ms);
}
BENCHMARK(BM_SoundFontLoad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Waits for one notification; false after 10 s.
bool AwaitNotify(TMediaPlayer& player, NotifyReason* reason) {
    QEventLoop loop;
    bool came = false;
    const auto connection = QObject::connect(&player, &TMediaPlayer::Notify, &loop, [&](NotifyReason r) {
        *reason = r;
        came = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return came;
}

// A play of the 0.5 s WAV from Play to its notification, beyond 0.5 s: the
// first play of an open file (unpause), and later plays (the file is loaded
// again from its start).
void BM_PlayToEnd(benchmark::State& state, bool again) {
    TMediaPlayer player;
    player.SetFileName(Fixture(QStringLiteral("tone.wav")));
    player.Open();
    std::vector<double> ms;
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            player.Open();
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        player.Play();
        NotifyReason reason = NotifyReason::Failure;
        if (!AwaitNotify(player, &reason) || reason != NotifyReason::Successful) {
            state.SkipWithError("the play did not end successfully");
            break;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        ms.push_back((seconds - kEntrySeconds) * 1000.0);
    }
    player.Close();
    state.counters["beyond_sound_ms"] = Median(ms);
}
BENCHMARK_CAPTURE(BM_PlayToEnd, first_play, false)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlayToEnd, play_again, true)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

std::unique_ptr<QTemporaryDir> g_runDir;
QStringList RunFiles() {
    static QStringList files;
    if (files.isEmpty()) {
        g_runDir = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < kRunEntries; ++i) {
            const QString name = g_runDir->path() + QStringLiteral("/entry%1.wav").arg(i, 2, 10, QLatin1Char('0'));
            QFile::copy(Fixture(QStringLiteral("tone.wav")), name);
            files << name;
        }
    }
    return files;
}

// A run as the window does it: each entry opened and played from the
// previous one's notification. Returns the wall time of the whole run.
double PlayRun(TMediaPlayer& player, const QStringList& files) {
    int next = 0;
    bool failed = false;
    QEventLoop loop;
    auto start = [&] {
        if (next == files.size()) {
            loop.quit();
            return;
        }
        player.SetFileName(files[next++]);
        player.Open();
        player.Play();
    };
    const auto connection = QObject::connect(&player, &TMediaPlayer::Notify, &loop, [&](NotifyReason reason) {
        if (reason != NotifyReason::Successful) failed = true;
        start();
    });
    QElapsedTimer clock;
    clock.start();
    start();
    QTimer::singleShot(60000, &loop, [&] {
        failed = true;
        loop.quit();
    });
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    if (failed) throw Exception(QStringLiteral("a run entry failed"));
    return seconds;
}

void BM_Run20Wavs(benchmark::State& state) {
    const QStringList files = RunFiles();
    TMediaPlayer player;
    std::vector<double> overhead;
    for (auto _ : state) {
        const double seconds = PlayRun(player, files);
        state.SetIterationTime(seconds);
        overhead.push_back((seconds - kRunEntries * kEntrySeconds) / kRunEntries * 1000.0);
    }
    player.Close();
    state.counters["per_entry_overhead_ms"] = Median(overhead);
}
BENCHMARK(BM_Run20Wavs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same files through the mpv command line with null outputs, for
// comparison (process start included).
void BM_Run20WavsMpvCli(benchmark::State& state) {
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        state.SkipWithError("the mpv command line is not installed");
        for (auto _ : state) {
        }
        return;
    }
    const QStringList files = RunFiles();
    std::vector<double> overhead;
    for (auto _ : state) {
        QProcess process;
        QStringList args = {QStringLiteral("--no-config"), QStringLiteral("--ao=null"), QStringLiteral("--vo=null"),
                            QStringLiteral("--really-quiet"), QStringLiteral("--")};
        args << files;
        QElapsedTimer clock;
        clock.start();
        process.start(mpv, args);
        process.waitForFinished(60000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        overhead.push_back((seconds - kRunEntries * kEntrySeconds) / kRunEntries * 1000.0);
    }
    state.counters["per_entry_overhead_ms"] = Median(overhead);
}
BENCHMARK(BM_Run20WavsMpvCli)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

QString MakeFixtures(std::unique_ptr<QTemporaryDir>& holder) {
    QString given = qEnvironmentVariable("SORVANTA_MEDIA_FIXTURES");
    if (!given.isEmpty() && QFile::exists(given + QStringLiteral("/song.mid"))) return given;
    holder = std::make_unique<QTemporaryDir>();
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("sh"), {QStringLiteral(SORVANTA_FIXTURE_SCRIPT), holder->path()});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) return {};
    return holder->path();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::unique_ptr<QTemporaryDir> holder;
    g_fixtures = MakeFixtures(holder);
    if (g_fixtures.isEmpty()) {
        std::fprintf(stderr, "generating the media fixtures failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_runDir.reset();
    return 0;
}

// The steps of a file-list fill on their own: mask matching, ordering,
// reading a directory, and the whole fill of the widget.
#include "DirectoryReader.h"
#include "FileMask.h"
#include "MediaKinds.h"
#include "TFileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kMask = QString::fromLatin1(MediaKinds::kMask);

// Names of mixed case and extensions, in no particular order.
QStringList MakeNames(int count) {
    static const char* const extensions[] = {".mp3", ".WAV", ".Mid", ".avi", ".mpg", ".mpeg", ".dat", ".txt"};
    QStringList names;
    names.reserve(count);
    quint32 x = 12345;
    for (int i = 0; i < count; ++i) {
        // The fixed seed and unsigned wraparound at 2^32 give the same names in every run, so
        // timings of different runs can be compared.
        x = x * 1103515245u + 12345u;
        // Bit 8 picks the stem and bits 12 to 14 the extension. The first x is 3554416254: bit 8
        // is clear, the remainder is 405592 and the extension index is 1, which gives
        // "track_405592.WAV".
        const QString stem = (x & 0x100) ? QStringLiteral("Track ") : QStringLiteral("track_");
        names << stem + QString::number(x % 1000003) + QLatin1String(extensions[(x >> 12) % 8]);
    }
    return names;
}

// A temporary directory holding `count` empty files named by MakeNames.
class Directory {
public:
    explicit Directory(int count) {
        for (const QString& name : MakeNames(count)) {
            // Without O_EXCL, a name drawn twice just opens the file that is already there.
            const int fd = ::open(QFile::encodeName(dir_.filePath(name)).constData(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    QString Path() const { return dir_.path(); }

private:
    // Deletes the directory and its files when the benchmark function that made it returns.
    QTemporaryDir dir_;
};

void BM_MaskMatch(benchmark::State& state) {
    const FileMask mask(kMask);
    QStringList folded;
    // MatchesFolded takes names already folded; folding them here keeps that cost out of the timed
    // loop.
    for (const QString& name : MakeNames(10000)) folded << FoldCase(name);
    for (auto _ : state) {
        int hits = 0;
        for (const QString& name : folded) hits += mask.MatchesFolded(name);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * folded.size());
}
BENCHMARK(BM_MaskMatch);

void BM_SortIgnoringCase(benchmark::State& state) {
    const QStringList names = MakeNames(int(state.range(0)));
    for (auto _ : state) {
        // Each pass sorts a fresh copy, since a list sorted once would give later passes ordered
        // input.
        QStringList copy = names;
        SortIgnoringCase(copy);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_SortIgnoringCase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadMatchingFiles(benchmark::State& state) {
    const Directory dir(int(state.range(0)));
    const FileMask mask(kMask);
    for (auto _ : state) benchmark::DoNotOptimize(ReadMatchingFiles(dir.Path(), mask));
    // Counts the files asked for, matching or not, so the rate is not per name listed.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadMatchingFiles)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FillFileList(benchmark::State& state) {
    const Directory dir(int(state.range(0)));
    TFileListBox list;
    list.SetMask(kMask);
    // Shown so that processEvents in the loop has layout and painting to do, which then count
    // towards the fill.
    list.show();
    for (auto _ : state) {
        list.SetDirectory(dir.Path());
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillFileList)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argc and argv here, before the benchmark library parses the
    // rest.
    QApplication app(argc, argv);
    const QString cwd = QDir::currentPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(cwd);
    return 0;
}

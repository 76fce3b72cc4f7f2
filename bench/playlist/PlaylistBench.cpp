// A playlist of 10,000 entries: the cost of each edit and of starting its run,
// including the repaint each causes (through the real, shown main window with
// the scripted media device, so only the window's own work is measured).

#include "WindowHarness.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kEntries = 10000;

// One window serves all the benchmarks here, so each must leave the list with kEntries rows for
// the next.
struct Fixture {
    WindowHarness h;
    Fixture() {
        QStringList entries;
        // Both %1 marks take the same number: entry 7 is "/music/album 7/track 7.mp3".
        for (int i = 0; i < kEntries; ++i) entries << QStringLiteral("/music/album %1/track %1.mp3").arg(i);
        h.form1->ListBox1->addItems(entries);
        h.form1->show();
        QCoreApplication::processEvents();
    }
};

// Made on first use and ended by main() while the application still exists:
// windows outliving QApplication crash the program at exit.
std::unique_ptr<Fixture>& SharedSlot() {
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture& Shared() {
    std::unique_ptr<Fixture>& f = SharedSlot();
    if (!f) f = std::make_unique<Fixture>();
    return *f;
}

void BM_AddEntry(benchmark::State& state) {
    Fixture& f = Shared();
    TForm1& w = *f.h.form1;
    const QString dir = f.h.OpenFolder({"a.wav"});
    w.FileListBox1->setCurrentRow(0);
    for (auto _ : state) {
        w.Button1Click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Takes the added row off again, untimed, so that every pass adds to a list of 10,000.
        // takeItem hands the item over to the caller, hence the delete.
        delete w.ListBox1->takeItem(w.ListBox1->count() - 1);
        state.ResumeTiming();
    }
}

void BM_MoveUpFromTheEnd(benchmark::State& state) {
    TForm1& w = *Shared().h.form1;
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass starts from the last row, 9999, which is the end only while the list holds
        // kEntries rows. The repaint this selection asks for is left to the timed processEvents
        // below.
        w.ListBox1->setCurrentRow(kEntries - 1);
        state.ResumeTiming();
        w.Button5Click();
        QCoreApplication::processEvents();
    }
}

void BM_MoveDownFromTheTop(benchmark::State& state) {
    TForm1& w = *Shared().h.form1;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, a pass would begin wherever the last one left the selection.
        w.ListBox1->setCurrentRow(0);
        state.ResumeTiming();
        w.Button6Click();
        QCoreApplication::processEvents();
    }
}

void BM_RemoveFirstEntry(benchmark::State& state) {
    TForm1& w = *Shared().h.form1;
    for (auto _ : state) {
        state.PauseTiming();
        // The extra row is the one to be removed, so the count is back at 10,000 after each pass
        // and the original entries stay.
        w.ListBox1->insertItem(0, QStringLiteral("/music/extra.mp3"));
        w.ListBox1->setCurrentRow(0);
        state.ResumeTiming();
        w.Button2Click();
        QCoreApplication::processEvents();
    }
}

void BM_StartAndStopTheRun(benchmark::State& state) {
    Fixture& f = Shared();
    TForm1& w = *f.h.form1;
    for (auto _ : state) {
        w.Button3Click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Guards the figure: a click that starts nothing would otherwise be timed as a very fast
        // start.
        if (!w.PlaylistRunning) state.SkipWithError("the run did not start");
        // The stop is untimed. Each pass has to begin with no run going, because the same button
        // starts and stops it.
        w.Button3Click();
        f.h.Deliver();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_AddEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveUpFromTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveDownFromTheTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveFirstEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartAndStopTheRun)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SharedSlot().reset();
    return 0;
}

// Times how long the file list takes to show one directory: reading it,
// matching the mask, sorting, filling the widget and its first layout.
//
//   filelist_fill DIRECTORY [RUNS]
//
// Prints the median over RUNS fills (default 5, after one warm-up) in
// milliseconds, and the number of files listed.
#include "TFileListBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY [RUNS]\n", argv[0]);
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    TFileListBox list;
    list.resize(137, 97);
    list.SetMask(QStringLiteral("*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat"));
    list.show();
    QApplication::processEvents();

    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        try {
            list.SetDirectory(directory);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        QApplication::processEvents();  // the layout and paint that follow
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i > 0) times.push_back(ms);  // run 0 warms the caches
    }
    std::sort(times.begin(), times.end());
    std::printf("fill_ms %.3f\nfiles %d\n", times[times.size() / 2], list.Count());
    return 0;
}

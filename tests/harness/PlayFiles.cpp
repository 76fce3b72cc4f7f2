// Plays files one after another through the media player component with the
// real devices, each started from the previous one's notification, as a run
// does. For end-to-end checks of what comes out of the sound server.
//
//   sorvanta_play_files FILE...
//
// Prints one line per file (reason, seconds) and exits 0 when every file
// opened and played to its end, 1 otherwise.

#include "Exception.h"
#include "FileNames.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) files << DecodeFileName(QByteArray(argv[i]));
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }

    TMediaPlayer player;
    int next = 0;
    int failures = 0;
    QElapsedTimer clock;
    auto start = [&] {
        while (next < files.size()) {
            const QString file = files[next++];
            player.SetFileName(file);
            clock.start();
            try {
                player.Open();
                player.Play();
                return;
            } catch (const std::exception& e) {
                std::printf("%s: cannot open: %s\n", qPrintable(file), e.what());
                ++failures;
            }
        }
        app.quit();
    };
    QObject::connect(&player, &TMediaPlayer::Notify, [&](NotifyReason reason) {
        const bool ok = reason == NotifyReason::Successful;
        std::printf("%s: %s after %.3f s\n", qPrintable(player.FileName()), ok ? "ended" : "failed",
                    clock.nsecsElapsed() / 1e9);
        std::fflush(stdout);
        if (!ok) ++failures;
        start();
    });
    // A run that never ends is a failure too.
    QTimer::singleShot(60000, &app, [&] {
        std::printf("no notification within 60 s\n");
        ++failures;
        app.quit();
    });
    QTimer::singleShot(0, &app, start);
    app.exec();
    player.Close();
    return failures == 0 ? 0 : 1;
}

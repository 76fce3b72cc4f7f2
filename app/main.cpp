// Entry point: the application object, the two windows, the message loop.
#include "Application.h"
#include "DesktopIntegration.h"
#include "Exception.h"
#include "FirstPaint.h"
#include "FormStyle.h"
#include "Resources.h"
#include "TMediaPlayer.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QPointer>
#include <clocale>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__GLIBC__)
namespace {
// Blocks up to this size come from the heap, and this much free space at its
// top is kept rather than handed back at each free.
constexpr int kKeptBlock = 32 << 20;
} // namespace
#endif

int main(int argc, char* argv[]) {
#if defined(__GLIBC__)
    // One heap for all threads. With one per thread (glibc's default), the
    // heaps of libmpv's threads keep tens of MiB resident after a run, pinned
    // by a few long-lived blocks, where a single heap gives them back. Small
    // blocks still come from each thread's own cache, without the lock.
    mallopt(M_ARENA_MAX, 1);
    // libmpv takes a zeroed 10 MiB buffer to find the format of every file
    // it opens. glibc would map a block that size afresh each time, and every
    // page of it would then be faulted in before the file could start: some
    // 30 ms on a small virtual machine, at each click and each entry. Taken
    // from the heap and left there when freed, the same pages serve the next
    // file. A run's leftovers go back to the system when it ends
    // (DefaultDevices' trim).
    mallopt(M_MMAP_THRESHOLD, kKeptBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptBlock);
#endif
    FormStyle::PrepareFonts();
    // The program reads no arguments of its own; Qt's are left to Qt.
    QApplication app(argc, argv);
    // libmpv parses numbers with the C library and needs the C locale for them.
    std::setlocale(LC_NUMERIC, "C");
    try {
        Application::SetTitle(QStringLiteral("sorvanta"));
        Application::SetHelpFile(QStringLiteral("hrlp.htm"));

        // The main window is created first; the video window is created
        // hidden and bound to the main window's player once it exists.
        auto form1 = std::make_unique<TForm1>();
        auto form2 = std::make_unique<TForm2>();
        form1->BindVideoWindow(form2.get());
        form1->show();
        // What the first picture does not need comes once it is painted: the
        // window's icon, MPRIS, the media keys and the screen kept on during
        // video (connecting to the desktop bus takes a while), and the media
        // libraries, which load in the background and then warm up, so the
        // first click plays at once.
        std::unique_ptr<DesktopIntegration> desktop;
        FirstPaint::Then(form1.get(), [&desktop, form = form1.get()] {
            // Reading the icon file loads Qt's image plugins: a few ms the
            // first picture does without.
            form->setWindowIcon(Resources::AppIcon());
            Application::Guard([&] { desktop = std::make_unique<DesktopIntegration>(form); });
            PreloadDefaultDevices([player = QPointer<TMediaPlayer>(form->MediaPlayer1)] {
                if (player) player->Warm();
            });
        });
        QApplication::exec();
        // The screen is released first; the player (inside Form1) goes
        // before the video window it draws in.
        desktop.reset();
        form1.reset();
        form2.reset();
    } catch (const Exception& e) {
        Application::ShowException(e);
    }
    return 0;
}

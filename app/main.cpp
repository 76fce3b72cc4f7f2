// Entry point: the application object, the two windows, the message loop.
#include "Application.h"
#include "DesktopIntegration.h"
#include "Exception.h"
#include "TMediaPlayer.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QTimer>
#include <clocale>
#include <memory>

int main(int argc, char* argv[]) {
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
        // MPRIS, the media keys and the screen kept on during video.
        auto desktop = std::make_unique<DesktopIntegration>(form1.get());
        form1->show();
        // Once the window is up, the media libraries load in the background,
        // so neither start-up nor the first file waits for them.
        QTimer::singleShot(0, [] { PreloadDefaultDevices(); });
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

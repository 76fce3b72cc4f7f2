// Entry point: the application object, the two windows, the message loop.
#include "Application.h"
#include "DesktopIntegration.h"
#include "Exception.h"
#include "FirstPaint.h"
#include "FormStyle.h"
#include "HeapPages.h"
#include "Resources.h"
#include "TMediaPlayer.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QPointer>
#include <clocale>
#include <memory>

int main(int argc, char* argv[]) {
    // The heap's settings for libmpv's threads and its large blocks.
    HeapPages::Configure();
    // Made in the background while Qt starts: the session bus connection
    // (first: it may set the environment, before any thread runs), and the
    // font configuration read.
    DesktopIntegration::PrepareSessionBus();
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

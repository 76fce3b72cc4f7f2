// The baseline for the start-up benchmark: the least a Qt program does to
// show a fixed 393 x 279 window, with nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setFixedSize(393, 279);
    window.show();
    return QApplication::exec();
}

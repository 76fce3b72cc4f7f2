#include "Unit2.h"

#include "Application.h"
#include "FormStyle.h"
#include "TMediaPlayer.h"

#include <QCloseEvent>
#include <QMouseEvent>

TForm2::TForm2(QWidget* owner) : QWidget(owner) {
    FormStyle::SetFace(this);
    setupUi(this);
    // Title bar without any buttons: no system menu, no close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    FormStyle::FixClientSize(this);
    move(215, 128);
    Panel1->installEventFilter(this);
}

void TForm2::SetClientSize(int width, int height) {
    setFixedSize(width, height);
}

void TForm2::Panel1Click() {
    Application::Guard([&] {
        if (player_) player_->Stop();
    });
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // A click is a left-button release over the panel; presses on the picture
    // (a child of the panel) reach here by propagation.
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Panel1->rect().contains(mouse->position().toPoint())) {
            Panel1Click();
            return true;
        }
    }
    if (watched == Panel1 && event->type() == QEvent::MouseButtonPress) {
        // Accept the press so the release comes to the panel too.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

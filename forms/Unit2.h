#pragma once
// The video window: a fixed-size window whose only control, Panel1, is the
// surface the main window's media player draws into. A click on the picture
// stops the current play, which moves a run on to its next entry.

#include "ui_Unit2.h"

#include <QWidget>

class TMediaPlayer;

class TForm2 : public QWidget, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner = nullptr);

    // The player a click on the picture stops.
    void SetMediaPlayer(TMediaPlayer* player) { player_ = player; }

    // Sizes the client area, keeping the window's top-left corner.
    void SetClientSize(int width, int height);

    void Panel1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A window manager may still offer a close button; closing only hides
    // the window, which lives until the program ends.
    void closeEvent(QCloseEvent* event) override;

private:
    TMediaPlayer* player_ = nullptr;
};

#pragma once
// The widget the picture appears in: a plain child of the display panel that
// paints the last frame rendered into it, stretched to its own size. It takes
// no mouse input, so a click on the picture is a click on the panel.

#include <QImage>
#include <QPainter>
#include <QWidget>

class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* panel);

    // A frame buffer of `pixels` device pixels for the renderer to fill:
    // 32-bit pixels in memory order B, G, R, X, with rows and start aligned
    // to 64 bytes. Reused while the size and pixel ratio stay the same.
    QImage& FrameBuffer(const QSize& pixels, qreal pixelRatio);

    // Called after the renderer has filled the buffer.
    void FrameReady();

    // Forgets the picture (painted black until the next frame).
    void Clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the fourth byte of the pixels painted reaches the screen as
    // their opacity.
    bool AlphaReachesScreen(QPainter& painter) const;
    // Sets the fourth byte of every pixel of the frame.
    void MakeOpaque();

    QImage frame_;
    bool hasFrame_ = false;
    bool opaque_ = false;  // the frame's fourth bytes are set
};

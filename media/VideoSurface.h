#pragma once
// The widget the picture appears in: a plain child of the display panel that
// shows the frame libmpv renders, stretched to its own size. It takes no
// mouse input, so a click on the picture is a click on the panel.
//
// Where the window's pixels allow it (an opaque window on X11 or offscreen,
// the picture spanning whole rows of it), each frame is rendered straight
// into the window's backing store, which then goes to the screen: no copy of
// the frame is made on the way. Elsewhere (Wayland, a picture beside other
// widgets) the frame is rendered into an image of its own and painted from
// there.

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>

class VideoSurface : public QWidget {
    Q_OBJECT
public:
    // Renders the renderer's current frame into `pixels` device pixels at
    // `bits`, rows `stride` bytes apart, 32-bit pixels in memory order B, G,
    // R, X (true), or draws nothing (false).
    using Renderer = std::function<bool(uchar* bits, const QSize& pixels, qsizetype stride)>;

    VideoSurface(QWidget* panel, Renderer renderer);

    // Shows the frame the renderer has now: rendered by the next paint, or
    // at once (`now`, or where the window's pixels do not allow that).
    void ShowFrame(bool now = false);

    // A frame waits for the next paint to render it.
    bool FramePending() const { return pending_; }
    // That frame is taken elsewhere; the next paint draws what it would have
    // without it.
    void DropFrame() { pending_ = false; }

    // From here on shows the picture as it is now, whatever the renderer
    // holds later, until the next ShowFrame.
    void Keep();

    // Forgets the picture (painted black until the next frame).
    void Clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Source {
        None,   // black
        Copy,   // frame_
        Store,  // the window's backing store, which the renderer can fill again
    };

    // The window's backing store, if it is an image the picture can be
    // rendered into.
    QImage* StoreImage() const;
    // Renders into the store where the painter paints (true), if that is
    // the window's backing store and it allows it.
    bool RenderIntoStore(QPainter& painter);
    // Renders into frame_, at the surface's size in device pixels.
    bool RenderCopy();
    // Copies the picture last rendered into the store into frame_ (true),
    // if the store is still the same one.
    bool CopyFromStore();
    // A frame buffer of `pixels` device pixels with rows and start aligned to
    // 64 bytes. Reused while the size and pixel ratio stay the same.
    QImage& FrameBuffer(const QSize& pixels, qreal pixelRatio);
    // Whether the fourth byte of the pixels painted into `target` reaches
    // the screen as their opacity.
    bool AlphaReachesScreen(const QPaintDevice* target) const;
    // Sets the fourth byte of every pixel of the frame.
    void MakeOpaque();

    Renderer renderer_;
    QImage frame_;
    Source source_ = Source::None;
    bool pending_ = false;  // a frame waits to be rendered by the next paint
    bool opaque_ = false;   // frame_'s fourth bytes are set
    // Where the last frame rendered into the store went: the store's pixels
    // and size, the picture's first row and size in it (it spans whole rows).
    const uchar* storeBits_ = nullptr;
    QSize storeSize_;
    int storeRow_ = 0;
    QSize storePixels_;
};

#pragma once
// Where libmpv's pictures go.
//
// libmpv draws through its render API: the output is created with the mpv
// core, before any file plays (libmpv's video output needs the render context
// by then), and is freed before the core. Only the software renderer exists
// today; a GPU path would be a second implementation of this interface.
//
// Every call is made on the window thread. libmpv announces a new frame from
// one of its own threads; the output only records that and posts to the
// window thread, where the frame is rendered.

#include <memory>

struct mpv_handle;
class QRect;
class QWidget;

class VideoOutput {
public:
    virtual ~VideoOutput() = default;

    // The panel the picture is drawn in; null until the window provides one
    // (frames are then taken from libmpv and dropped, so playback never
    // waits for a picture nobody shows).
    virtual void SetPanel(QWidget* panel) = 0;

    // Moves and stretches the picture to this area of the panel.
    virtual void SetArea(const QRect& area) = 0;

    // Shows the picture (the open file has video) or hides it.
    virtual void SetShown(bool shown) = 0;

    // Holds the picture on screen as it is (true): frames libmpv announces
    // meanwhile are taken but not drawn. While the file queued behind a
    // play is decoded, libmpv may show its first frame before the play's
    // last sound has been heard; that frame is drawn once the file is taken
    // over (the next SetArea draws the current frame).
    virtual void SetHeld(bool held) = 0;

    // Renders a frame libmpv has announced, if any. Called also while the
    // window thread waits on libmpv, so libmpv's video thread never waits
    // long for a frame to be taken.
    virtual void Service() = 0;
};

// The software renderer: libmpv converts and scales each frame on the CPU into
// an image that a plain child widget of the panel paints. Works on every Qt
// platform, offscreen included. Throws Exception when libmpv refuses it.
std::unique_ptr<VideoOutput> CreateSoftwareVideoOutput(mpv_handle* mpv);

#include "VideoSurface.h"

#include "CoalescedWakeup.h"
#include "Exception.h"
#include "VideoOutput.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QTransform>
#include <QWindow>

#include <mpv/render.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {
// libmpv's converters want 64-byte aligned rows and start; QImage only
// promises 4, so frame buffers are allocated here and handed over.
constexpr std::size_t kFrameAlign = 64;
} // namespace

VideoSurface::VideoSurface(QWidget* panel, Renderer renderer) : QWidget(panel), renderer_(std::move(renderer)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

QImage& VideoSurface::FrameBuffer(const QSize& pixels, qreal pixelRatio) {
    if (frame_.size() != pixels || frame_.devicePixelRatio() != pixelRatio) {
        const std::size_t stride = (std::size_t(pixels.width()) * 4 + kFrameAlign - 1) / kFrameAlign * kFrameAlign;
        const std::size_t bytes = stride * std::size_t(pixels.height());
        // (Aligned operator new rather than aligned_alloc, which Windows' C
        // library lacks.)
        void* data = ::operator new(bytes == 0 ? kFrameAlign : bytes, std::align_val_t{kFrameAlign}, std::nothrow);
        if (!data) throw Exception(QStringLiteral("Out of memory for a video frame"));
        frame_ = QImage(static_cast<uchar*>(data), pixels.width(), pixels.height(), qsizetype(stride),
                        QImage::Format_RGB32,
                        [](void* p) { ::operator delete(p, std::align_val_t{kFrameAlign}); }, data);
        frame_.setDevicePixelRatio(pixelRatio);
        if (source_ == Source::Copy) source_ = Source::None;
    }
    return frame_;
}

QImage* VideoSurface::StoreImage() const {
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    // 32-bit pixels in the renderer's order, and what it leaves in the
    // fourth byte reaches no one.
    const QImage::Format format = image->format();
    const bool bgrx = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                      format == QImage::Format_ARGB32_Premultiplied;
    return bgrx && !AlphaReachesScreen(image) ? image : nullptr;
}

bool VideoSurface::RenderIntoStore(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    QImage* image = StoreImage();
    if (!engine || !image || engine->paintDevice() != image) return false;
    // The surface's place in the store, in its pixels: only a plain offset
    // and the pixel ratio, the surface spanning whole rows (libmpv may write
    // past the end of each row, up to the next one's start).
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale) return false;
    const QPoint at(int(std::lround(t.dx())), int(std::lround(t.dy())));
    const QSize pixels(int(std::lround(width() * t.m11())), int(std::lround(height() * t.m22())));
    if (at.x() != 0 || pixels.width() != image->width() || pixels.isEmpty() || at.y() < 0 ||
        at.y() + pixels.height() > image->height())
        return false;
    uchar* bits = image->bits() + qsizetype(at.y()) * image->bytesPerLine();
    // libmpv's hard requirement: pixel-aligned rows (with less than its
    // preferred 64 bytes it takes a slower path, no slower than a copy).
    if (reinterpret_cast<std::uintptr_t>(bits) % 4 != 0 || image->bytesPerLine() % 4 != 0) return false;
    if (!renderer_(bits, pixels, image->bytesPerLine())) return false;
    source_ = Source::Store;
    storeBits_ = image->constBits();
    storeSize_ = image->size();
    storeRow_ = at.y();
    storePixels_ = pixels;
    return true;
}

bool VideoSurface::RenderCopy() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    if (pixels.isEmpty()) return false;
    QImage& image = FrameBuffer(pixels, ratio);
    if (!renderer_(image.bits(), pixels, image.bytesPerLine())) return false;
    opaque_ = false;
    source_ = Source::Copy;
    return true;
}

void VideoSurface::ShowFrame(bool now) {
    const QWindow* shown = window()->windowHandle();
    if (!now && isVisible() && shown && shown->isExposed() && StoreImage()) {
        // Rendered by the next paint, straight into the store: like any
        // update, after what the window thread does meanwhile (a join sizes
        // the window first).
        pending_ = true;
        update();
        return;
    }
    pending_ = false;
    if (RenderCopy()) update();
}

void VideoSurface::Keep() {
    // A frame left for the next paint is taken now; a picture only the
    // store holds is copied out of it (the renderer's frame is the next
    // best); a copy, or black, stays as it is.
    const bool pending = std::exchange(pending_, false);
    if (!pending && (source_ != Source::Store || CopyFromStore())) return;
    if (!RenderCopy()) source_ = Source::None;
}

bool VideoSurface::CopyFromStore() {
    // Only while the store is the one the picture was rendered into.
    const QImage* image = StoreImage();
    if (!image || image->constBits() != storeBits_ || image->size() != storeSize_) return false;
    QImage& copy = FrameBuffer(storePixels_, devicePixelRatioF());
    const qsizetype rowBytes = qsizetype(storePixels_.width()) * 4;
    for (int y = 0; y < storePixels_.height(); ++y)
        std::memcpy(copy.scanLine(y), image->constScanLine(storeRow_ + y), rowBytes);
    opaque_ = false;
    source_ = Source::Copy;
    return true;
}

void VideoSurface::Clear() {
    pending_ = false;
    source_ = Source::None;
    update();
}

bool VideoSurface::AlphaReachesScreen(const QPaintDevice* target) const {
    if (target && target->devType() == QInternal::Image && !static_cast<const QImage*>(target)->hasAlphaChannel())
        return false;  // nothing keeps the byte
    // The window's own backing store on X11: an opaque window's visual
    // drops it. (A grab or a render into an image of one's own keeps it.)
    QBackingStore* store = backingStore();
    const QWindow* shown = window()->windowHandle();
    const bool ownStore = store && target == store->paintDevice();
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return !(ownStore && x11 && shown && !shown->format().hasAlpha());
}

void VideoSurface::MakeOpaque() {
    // The fourth byte of each pixel is left undefined by libmpv (its scaler
    // writes 0). One pass over the whole buffer, rows and their padding
    // alike: the buffer is a whole number of 64-byte blocks, so the inner
    // loop has a fixed length the compiler turns into vector instructions.
    // (libmpv's own "bgra", which sets the byte, renders three times slower
    // than "bgr0" followed by this pass.)
    constexpr qsizetype kBlock = 16;  // pixels in 64 bytes
    auto* pixels = reinterpret_cast<quint32*>(frame_.bits());
    const qsizetype blocks = frame_.sizeInBytes() / (kBlock * 4);
    for (qsizetype b = 0; b < blocks; ++b, pixels += kBlock)
        for (qsizetype i = 0; i < kBlock; ++i) pixels[i] |= 0xFF000000u;
    opaque_ = true;
}

void VideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A new frame, or a picture only the store held (this paint may go
    // elsewhere, or the store may have been made anew): rendered now.
    if (std::exchange(pending_, false) || source_ == Source::Store) {
        if (RenderIntoStore(painter)) return;
        try {
            if (!RenderCopy()) source_ = Source::None;
        } catch (const std::exception&) {
            source_ = Source::None;
        }
    }
    if (source_ == Source::Copy) {
        // Qt copies the undefined byte as alpha into a backing store that
        // has one, and most compositors (Wayland's) then take it for the
        // pixel's opacity: for them the frame is made opaque first. An
        // opaque X11 window's visual has no alpha; the server drops the
        // byte, and every frame is spared that pass.
        if (!opaque_ && AlphaReachesScreen(painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr))
            MakeOpaque();
        painter.drawImage(rect(), frame_);
    } else {
        painter.fillRect(event->rect(), Qt::black);
    }
}

namespace {

class SoftwareVideoOutput final : public QObject, public VideoOutput {
public:
    explicit SoftwareVideoOutput(mpv_handle* mpv) : wakeup_(this, [this] { Serve(false); }) {
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const int error = mpv_render_context_create(&context_, mpv, params);
        if (error < 0) {
            throw Exception(QStringLiteral("The video renderer could not be created: %1")
                                .arg(QString::fromUtf8(mpv_error_string(error))));
        }
        mpv_render_context_set_update_callback(context_, &SoftwareVideoOutput::OnUpdate, this);
    }

    ~SoftwareVideoOutput() override {
        // Once this returns no update callback is running or will run.
        mpv_render_context_set_update_callback(context_, nullptr, nullptr);
        mpv_render_context_free(context_);
        delete surface_.data();
    }

    void SetPanel(QWidget* panel) override {
        if (panel == panel_ && (surface_ || !panel)) return;
        delete surface_.data();
        panel_ = panel;
        if (panel) {
            surface_ = new VideoSurface(panel, [this](uchar* bits, const QSize& pixels, qsizetype stride) {
                return RenderInto(bits, pixels, stride);
            });
            surface_->setGeometry(area_);
            surface_->setVisible(shown_);
        }
    }

    void SetArea(const QRect& area) override {
        area_ = area;
        if (!surface_) return;
        surface_->setGeometry(area);
        // Draw the current frame again at the new size.
        if (shown_) Render();
    }

    void SetShown(bool shown) override {
        shown_ = shown;
        if (!surface_) return;
        if (!shown) {
            if (surface_->FramePending()) SkipFrame();  // no paint will take it
            surface_->Clear();
        }
        surface_->setVisible(shown);
    }

    void SetHeld(bool held) override {
        held_ = held;
        // Frames are now taken without being drawn: what is on screen stays.
        if (held && surface_) surface_->Keep();
    }

    void Service() override { Serve(true); }

private:
    // Runs on a libmpv thread: only note the frame and wake the window thread.
    static void OnUpdate(void* self) {
        auto* output = static_cast<SoftwareVideoOutput*>(self);
        output->due_ = true;
        output->wakeup_.Post();
    }

    // Takes a frame libmpv has announced. While the window thread waits on
    // libmpv (`waiting`), no paint comes: the frame is rendered at once,
    // as is one left for a paint the wait holds up.
    void Serve(bool waiting) {
        if (waiting && surface_ && surface_->FramePending()) surface_->ShowFrame(true);
        if (!due_.exchange(false)) return;
        if (mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME) Render(waiting);
    }

    void Render(bool now = false) {
        // A hidden surface (explicitly hidden, not merely in a hidden window)
        // or a held picture still takes the frame, so libmpv's video thread
        // is never held up.
        if (!surface_ || surface_->isHidden() || area_.isEmpty() || held_) {
            SkipFrame();
            return;
        }
        surface_->ShowFrame(now);
    }

    void SkipFrame() {
        if (surface_) surface_->DropFrame();
        int skip = 1, block = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(context_, params);
    }

    // Renders the current frame (or the last one again) into the surface's
    // target; called by the surface, at the screen's pixel density.
    bool RenderInto(uchar* bits, const QSize& pixels, qsizetype stride) {
        int block = 0;  // never wait here for the frame's display time
        int size[2] = {pixels.width(), pixels.height()};
        std::size_t bytesPerLine = std::size_t(stride);
        char format[] = "bgr0";  // = QImage::Format_RGB32 on little-endian machines
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, format},
            {MPV_RENDER_PARAM_SW_STRIDE, &bytesPerLine},
            {MPV_RENDER_PARAM_SW_POINTER, bits},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        return mpv_render_context_render(context_, params) >= 0;
    }

    mpv_render_context* context_ = nullptr;
    std::atomic<bool> due_{false};     // libmpv has announced a frame
    CoalescedWakeup wakeup_;           // queues Service on the window thread
    QPointer<QWidget> panel_;          // belongs to the other window
    QPointer<VideoSurface> surface_;   // a child of panel_: dies with it
    QRect area_;
    bool shown_ = false;
    bool held_ = false;
};

} // namespace

std::unique_ptr<VideoOutput> CreateSoftwareVideoOutput(mpv_handle* mpv) {
    return std::make_unique<SoftwareVideoOutput>(mpv);
}

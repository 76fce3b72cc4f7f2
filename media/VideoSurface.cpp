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
#include <QWindow>

#include <mpv/render.h>

#include <atomic>
#include <cmath>
#include <new>

namespace {
// libmpv's converters want 64-byte aligned rows and start; QImage only
// promises 4, so frame buffers are allocated here and handed over.
constexpr std::size_t kFrameAlign = 64;
} // namespace

VideoSurface::VideoSurface(QWidget* panel) : QWidget(panel) {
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
        hasFrame_ = false;
    }
    return frame_;
}

void VideoSurface::FrameReady() {
    hasFrame_ = true;
    opaque_ = false;
    update();
}

bool VideoSurface::AlphaReachesScreen(QPainter& painter) const {
    QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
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

void VideoSurface::Clear() {
    hasFrame_ = false;
    update();
}

void VideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (hasFrame_) {
        // Qt copies the undefined byte as alpha into a backing store that
        // has one, and most compositors (Wayland's) then take it for the
        // pixel's opacity: for them the frame is made opaque first. An
        // opaque X11 window's visual has no alpha; the server drops the
        // byte, and every frame is spared that pass.
        if (!opaque_ && AlphaReachesScreen(painter)) MakeOpaque();
        painter.drawImage(rect(), frame_);
    } else {
        painter.fillRect(event->rect(), Qt::black);
    }
}

namespace {

class SoftwareVideoOutput final : public QObject, public VideoOutput {
public:
    explicit SoftwareVideoOutput(mpv_handle* mpv) : wakeup_(this, [this] { Service(); }) {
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
            surface_ = new VideoSurface(panel);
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
        if (!shown) surface_->Clear();
        surface_->setVisible(shown);
    }

    void SetHeld(bool held) override { held_ = held; }

    void Service() override {
        if (!due_.exchange(false)) return;
        if (mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME) Render();
    }

private:
    // Runs on a libmpv thread: only note the frame and wake the window thread.
    static void OnUpdate(void* self) {
        auto* output = static_cast<SoftwareVideoOutput*>(self);
        output->due_ = true;
        output->wakeup_.Post();
    }

    void Render() {
        int block = 0;  // never wait here for the frame's display time
        // A hidden surface (explicitly hidden, not merely in a hidden window)
        // or a held picture still takes the frame, so libmpv's video thread
        // is never held up.
        if (!surface_ || surface_->isHidden() || area_.isEmpty() || held_) {
            int skip = 1;
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
                {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            mpv_render_context_render(context_, params);
            return;
        }
        // Rendered at the screen's pixel density, so high-DPI stays sharp.
        const qreal ratio = surface_->devicePixelRatioF();
        const QSize pixels(int(std::lround(area_.width() * ratio)), int(std::lround(area_.height() * ratio)));
        QImage& image = surface_->FrameBuffer(pixels, ratio);
        int size[2] = {pixels.width(), pixels.height()};
        std::size_t stride = std::size_t(image.bytesPerLine());
        char format[] = "bgr0";  // = QImage::Format_RGB32 on little-endian machines
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, format},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_render(context_, params) >= 0) surface_->FrameReady();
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

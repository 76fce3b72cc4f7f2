/*
 * Byte readers and a flood fill with which tests inspect image data. The header reader builds on
 * the integer readers, which index the array directly, so callers must make sure the bytes exist.
 * Blob search works on decoded pixels instead and shares no state with the readers.
 */
#include "ImageChecks.h"

#include "Resources.h"

#include <QFile>
#include <algorithm>

namespace ImageChecks {

QByteArray ReadResource(const QString& path) {
    Resources::InitResources();
    QFile file(path);
    // A resource that cannot be opened yields an empty array, so check the size before reading
    // fields.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

uint32_t U32(const QByteArray& data, int offset) {
    uint32_t value = 0;
    // Starts at the highest byte: 28 01 00 00 becomes 0x128, or 296.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data.at(offset + i));
    return value;
}

uint16_t U16(const QByteArray& data, int offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data.at(offset)) |
                                 (static_cast<uint8_t>(data.at(offset + 1)) << 8));
}

int32_t I32(const QByteArray& data, int offset) { return static_cast<int32_t>(U32(data, offset)); }

DibHeader ReadDibHeader(const QByteArray& data, int offset) {
    DibHeader h;
    // Too few bytes for the 40-byte header leave every field zero.
    if (data.size() < offset + 40) return h;
    h.size = U32(data, offset);
    h.width = I32(data, offset + 4);
    h.height = I32(data, offset + 8);
    h.planes = U16(data, offset + 12);
    h.bitCount = U16(data, offset + 14);
    h.compression = U32(data, offset + 16);
    h.coloursUsed = U32(data, offset + 32);
    return h;
}

std::vector<Blob> FindBlobs(const QImage& image, const std::function<bool(QRgb)>& on) {
    const int w = image.width(), h = image.height();
    // -1 marks a pixel no blob has claimed yet.
    std::vector<int> label(static_cast<size_t>(w * h), -1);
    std::vector<Blob> blobs;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (label[y0 * w + x0] >= 0 || !on(image.pixel(x0, y0))) continue;
            const int id = static_cast<int>(blobs.size());
            Blob blob;
            std::vector<QPoint> stack{{x0, y0}};
            label[y0 * w + x0] = id;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                blob.pixels.push_back(p);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || label[y * w + x] >= 0) continue;
                        if (!on(image.pixel(x, y))) continue;
                        // Labelled when pushed, not when popped, so no pixel enters the stack
                        // twice and is counted double.
                        label[y * w + x] = id;
                        stack.push_back({x, y});
                    }
                }
            }
            for (const QPoint& p : blob.pixels) {
                blob.bounds |= QRect(p, QSize(1, 1));
                // Half a pixel is added to reach the centre: a lone pixel at (3, 5) gives 3.5,
                // 5.5.
                blob.cx += p.x() + 0.5;
                blob.cy += p.y() + 0.5;
            }
            blob.cx /= static_cast<double>(blob.pixels.size());
            blob.cy /= static_cast<double>(blob.pixels.size());
            blobs.push_back(std::move(blob));
        }
    }
    // Stable, so blobs of equal size keep the row-by-row order in which the scan met them.
    std::stable_sort(blobs.begin(), blobs.end(),
                     [](const Blob& a, const Blob& b) { return a.pixels.size() > b.pixels.size(); });
    return blobs;
}

} // namespace ImageChecks

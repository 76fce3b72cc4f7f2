#pragma once
// Small readers for checking the compiled-in images byte by byte and pixel
// by pixel, independent of how Qt decodes them.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace ImageChecks {

// The raw bytes of a resource (registers the resources first).
QByteArray ReadResource(const QString& path);

// Little-endian fields of a Windows bitmap or icon file.
uint32_t U32(const QByteArray& data, int offset);
uint16_t U16(const QByteArray& data, int offset);
int32_t I32(const QByteArray& data, int offset);

// The header of a device-independent bitmap, wherever it starts.
struct DibHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
};
DibHeader ReadDibHeader(const QByteArray& data, int offset);

// A connected group of pixels (8-neighbourhood).
struct Blob {
    std::vector<QPoint> pixels;
    QRect bounds;
    double cx = 0, cy = 0;  // centroid, in pixel centres
};
// All blobs of the pixels for which `on` holds, largest first.
std::vector<Blob> FindBlobs(const QImage& image, const std::function<bool(QRgb)>& on);

} // namespace ImageChecks

// The application icon: a 32 x 32, 16-colour, opaque icon with two black
// paw prints on white, and its large rendering.
#include "ImageChecks.h"
#include "Resources.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

using namespace ImageChecks;

namespace {

constexpr int kSize = 32;
const QString kIconPath = QStringLiteral(":/icon/sorvanta.ico");

QImage LoadIcon() {
    Resources::InitResources();
    return QImage(kIconPath).convertToFormat(QImage::Format_ARGB32);
}

bool IsBlack(QRgb p) { return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0; }

TEST(AppIconFile, HoldsOne32By32SixteenColourImageWithAnEmptyMask) {
    const QByteArray data = ReadResource(kIconPath);
    ASSERT_GE(data.size(), 6 + 16 + 40) << "resource missing";
    EXPECT_EQ(U16(data, 0), 0);  // reserved
    EXPECT_EQ(U16(data, 2), 1);  // an icon, not a cursor
    ASSERT_EQ(U16(data, 4), 1);  // one image
    EXPECT_EQ(static_cast<uint8_t>(data.at(6)), kSize);
    EXPECT_EQ(static_cast<uint8_t>(data.at(7)), kSize);
    EXPECT_EQ(static_cast<uint8_t>(data.at(8)), 16);  // colours
    EXPECT_EQ(U16(data, 12), 4);                      // bits a pixel
    const uint32_t bytes = U32(data, 14), offset = U32(data, 18);
    ASSERT_EQ(offset + bytes, static_cast<uint32_t>(data.size()));

    const DibHeader h = ReadDibHeader(data, static_cast<int>(offset));
    EXPECT_EQ(h.width, kSize);
    EXPECT_EQ(h.height, 2 * kSize);  // colour bitmap and mask
    EXPECT_EQ(h.bitCount, 4);
    EXPECT_EQ(h.compression, 0u);
    // Colour rows are 16 bytes, mask rows 4; a clear mask bit is opaque.
    const int maskStart = static_cast<int>(offset + h.size + 16 * 4 + kSize * 16);
    ASSERT_EQ(maskStart + kSize * 4, data.size());
    EXPECT_EQ(data.mid(maskStart).count('\0'), kSize * 4) << "some pixel is transparent";
}

TEST(AppIcon, IsOpaqueBlackOnWhite) {
    const QImage icon = LoadIcon();
    ASSERT_EQ(icon.size(), QSize(kSize, kSize));
    int black = 0, white = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb p = icon.pixel(x, y);
            EXPECT_EQ(qAlpha(p), 255) << x << "," << y;
            if (p == qRgb(0, 0, 0)) ++black;
            else if (p == qRgb(255, 255, 255)) ++white;
            else ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << p;
        }
    }
    // Prints, not a blot: clearly more white square than ink.
    EXPECT_GT(black, kSize * kSize / 6);
    EXPECT_GT(white, kSize * kSize / 2);
    // The white square shows at every corner.
    for (const QPoint corner : {QPoint(0, 0), QPoint(kSize - 1, 0), QPoint(0, kSize - 1), QPoint(kSize - 1, kSize - 1)})
        EXPECT_EQ(icon.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
}

// Each print is a large pad with four separate toe beans above it; one print
// lies in the upper left quarter, the other in the lower right.
TEST(AppIcon, ShowsTwoPawPrintsUpperLeftAndLowerRight) {
    const QImage icon = LoadIcon();
    ASSERT_EQ(icon.size(), QSize(kSize, kSize));
    const std::vector<Blob> blobs = FindBlobs(icon, IsBlack);
    ASSERT_EQ(blobs.size(), 10u) << "two pads and eight toes";

    struct Paw {
        const Blob* pad;
        std::vector<const Blob*> toes;
        QRect bounds;
    };
    Paw paws[2] = {{&blobs[0], {}, blobs[0].bounds}, {&blobs[1], {}, blobs[1].bounds}};
    for (size_t i = 2; i < blobs.size(); ++i) {
        const Blob& toe = blobs[i];
        auto distance = [&](const Paw& paw) { return std::hypot(toe.cx - paw.pad->cx, toe.cy - paw.pad->cy); };
        Paw& paw = distance(paws[0]) < distance(paws[1]) ? paws[0] : paws[1];
        paw.toes.push_back(&toe);
        paw.bounds |= toe.bounds;
    }
    if (paws[0].pad->cy > paws[1].pad->cy) std::swap(paws[0], paws[1]);

    const QRect quarters[2] = {QRect(0, 0, kSize / 2, kSize / 2), QRect(kSize / 2, kSize / 2, kSize / 2, kSize / 2)};
    const char* names[2] = {"upper left", "lower right"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const Paw& paw = paws[i];
        ASSERT_EQ(paw.toes.size(), 4u);
        EXPECT_TRUE(quarters[i].contains(paw.bounds)) << "print spans " << paw.bounds.x() << ","
                                                      << paw.bounds.y() << " " << paw.bounds.width() << "x"
                                                      << paw.bounds.height();
        EXPECT_GE(paw.bounds.width(), 10) << "too small to read as a print";
        EXPECT_GE(paw.bounds.height(), 10) << "too small to read as a print";
        for (const Blob* toe : paw.toes) {
            EXPECT_GE(paw.pad->pixels.size(), 2 * toe->pixels.size()) << "pad not clearly the larger";
            EXPECT_GE(toe->pixels.size(), 6u) << "toe bean too small to see";
            EXPECT_LT(toe->cy, paw.pad->cy) << "toes sit above the pad";
        }
    }
}

TEST(AppIcon, LoadsThroughTheIconHelperAt32Pixels) {
    const QIcon icon = Resources::AppIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(kSize, kSize)));
    const QImage fromIcon = icon.pixmap(QSize(kSize, kSize)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(fromIcon, LoadIcon());
}

// A window manager that asks for a big icon (or a screen at twice the
// density) gets the large rendering, not the 32 pixels blown up.
TEST(AppIcon, OffersTheLargeRenderingForBigSizes) {
    const QIcon icon = Resources::AppIcon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    const QImage big = icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(big, QImage(QStringLiteral(":/icon/sorvanta-256.png")).convertToFormat(QImage::Format_ARGB32));
}

// The large rendering shows the same picture: scaled down to the icon's
// size, its dark cells are the icon's black pixels, give or take the edges.
TEST(LargeIcon, AgreesWithTheIconWhenScaledDown) {
    Resources::InitResources();
    const QImage large = QImage(QStringLiteral(":/icon/sorvanta-256.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(large.size(), QSize(256, 256));
    const QImage icon = LoadIcon();
    ASSERT_EQ(icon.size(), QSize(kSize, kSize));
    const int cell = 256 / kSize;
    int disagree = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int sum = 0;
            for (int dy = 0; dy < cell; ++dy)
                for (int dx = 0; dx < cell; ++dx) sum += qGray(large.pixel(x * cell + dx, y * cell + dy));
            const bool dark = sum / (cell * cell) < 128;
            if (dark != IsBlack(icon.pixel(x, y))) ++disagree;
        }
    }
    EXPECT_LE(disagree, kSize * kSize / 20);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x) ASSERT_EQ(qAlpha(large.pixel(x, y)), 255);
}

} // namespace

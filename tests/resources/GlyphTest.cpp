// The two glyph bitmaps as the program loads them from its resources.
#include "ImageChecks.h"
#include "Resources.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace ImageChecks;

namespace {

// Checks the glyph bitmaps at three levels: the header fields in the resource's bytes, the decoded
// pixels, and the pixmaps and icons in which silver has become transparent. The parameterised
// tests run once for the next glyph and once for the previous one, whose expected picture is the
// next one's mirrored. The plain tests after them cover triangle widths, icon sizes, missing
// paths, names of doubled files and the list rows' pictures. Decoded images go through one pixel
// format, so that pixels and whole images can be compared directly.
constexpr int kSize = 25;
// qRgb sets the alpha to 255, so comparing with this or kSilver also demands an opaque pixel.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kSilver = qRgb(0xC0, 0xC0, 0xC0);

// The next glyph, row by row from the top: '#' black, '.' silver.
constexpr std::array<std::string_view, kSize> kNextGlyph = {
    ".........................",  // 0
    ".#............#..........",  // 1
    ".##...........##.........",  // 2
    ".###..........###........",  // 3
    ".###..........###........",  // 4
    ".####.........####.......",  // 5
    ".#####........#####......",  // 6
    ".######.......######.....",  // 7
    ".#######......#######....",  // 8
    ".########.....########...",  // 9
    ".########.....########...",  // 10
    ".#########....#########..",  // 11
    ".##########...##########.",  // 12
    ".#########....#########..",  // 13
    ".########.....########...",  // 14
    ".########.....########...",  // 15
    ".#######......#######....",  // 16
    ".######.......######.....",  // 17
    ".#####........#####......",  // 18
    ".####.........####.......",  // 19
    ".###..........###........",  // 20
    ".###..........###........",  // 21
    ".##...........##.........",  // 22
    ".#............#..........",  // 23
    ".........................",  // 24
};

// The row is the first index and the column the second. Neither is checked, so both must lie in 0
// to 24.
bool NextIsBlack(int x, int y) { return kNextGlyph[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#'; }
// Reads the next glyph from the other side: column 23 here is column 25 - 1 - 23 = 1 there.
bool PreviousIsBlack(int x, int y) { return NextIsBlack(kSize - 1 - x, y); }

// The function pointer lets each glyph bring its own expected picture. The name becomes part of
// the test's name, so it must be unique and hold only letters, digits and underscores.
struct GlyphCase {
    const char* name;
    QString path;
    bool (*isBlack)(int x, int y);
};

// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const GlyphCase& c) { return os << c.name; }

// Holds paths only, because the table is built before main runs; the images are loaded inside the
// tests.
const GlyphCase kGlyphs[] = {
    {"next", QStringLiteral(":/glyphs/next.bmp"), NextIsBlack},
    {"previous", QStringLiteral(":/glyphs/previous.bmp"), PreviousIsBlack},
};

// Calls InitResources each time, so a test that loads through here doesn't depend on another
// having run first. A path that can't be read gives a null image, which the callers' size checks
// catch.
QImage LoadRaw(const QString& path) {
    Resources::InitResources();
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Runs of black pixels in one row: (first column, length).
std::vector<std::pair<int, int>> BlackRuns(const QImage& image, int y) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != kBlack) continue;
        // The last run's start plus its length is the column just after it. In row 2 of the next
        // glyph, column 2 equals 1 + 1 and extends the run to (1, 2), while column 14 is not 3 and
        // opens a new one.
        if (!runs.empty() && runs.back().first + runs.back().second == x)
            ++runs.back().second;
        else
            runs.push_back({x, 1});
    }
    return runs;
}

class GlyphTest : public ::testing::TestWithParam<GlyphCase> {};

// Works on the bytes because a decoded image no longer shows how the file stored its colours.
TEST_P(GlyphTest, FileIsA25By25SixteenColourBitmap) {
    const QByteArray data = ReadResource(GetParam().path);
    // 14 bytes of file header and 40 of bitmap header must be there before the reads below.
    ASSERT_GE(data.size(), 14 + 40) << "resource missing";
    EXPECT_EQ(data.left(2), QByteArray("BM"));
    EXPECT_EQ(U32(data, 2), static_cast<uint32_t>(data.size()));
    const DibHeader h = ReadDibHeader(data, 14);
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, kSize);
    EXPECT_EQ(h.height, kSize);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, 4);
    EXPECT_EQ(h.compression, 0u);
    // An upper bound and not an equality: 0 is legal too and means the full 16 colours of a 4-bit
    // bitmap.
    EXPECT_LE(h.coloursUsed, 16u);
}

TEST_P(GlyphTest, PixelsMatchThePicture) {
    const QImage image = LoadRaw(GetParam().path);
    ASSERT_EQ(image.size(), QSize(kSize, kSize));
    for (int y = 0; y < kSize; ++y) {
        std::string got, want;
        for (int x = 0; x < kSize; ++x) {
            const QRgb p = image.pixel(x, y);
            // The expected rows never hold '?', so a third colour fails its row and shows where it
            // stands.
            got += p == kBlack ? '#' : p == kSilver ? '.' : '?';
            want += GetParam().isBlack(x, y) ? '#' : '.';
        }
        // Comparing whole rows as text puts the picture into the failure message.
        EXPECT_EQ(got, want) << "row " << y;
    }
}

TEST_P(GlyphTest, LoadGlyphMakesExactlyTheSilverTransparent) {
    const QImage raw = LoadRaw(GetParam().path);
    const QPixmap glyph = Resources::LoadGlyph(GetParam().path);
    ASSERT_FALSE(glyph.isNull());
    ASSERT_TRUE(glyph.hasAlpha());
    // Format_ARGB32 keeps colour and alpha separate, so the opaque pixels can be compared as plain
    // values.
    const QImage masked = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(masked.size(), raw.size());
    int transparent = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb p = masked.pixel(x, y);
            if (raw.pixel(x, y) == kSilver) {
                // Only the alpha counts here, as the colour of a fully transparent pixel isn't
                // seen.
                EXPECT_EQ(qAlpha(p), 0) << x << "," << y;
                ++transparent;
            } else {
                EXPECT_EQ(p, qRgba(0, 0, 0, 255)) << x << "," << y;
            }
        }
    }
    // Without a single silver pixel the loop above would never have tested the transparency.
    EXPECT_GT(transparent, 0);
}

// The version for screens at twice the density: the same pixel design with
// every pixel doubled, so a scaled button shows the glyph as sharp as at 1x.
TEST_P(GlyphTest, DoubleDensityFileIsThe50By50SixteenColourDoubling) {
    const QString path = Resources::AtTwoX(GetParam().path);
    const QByteArray data = ReadResource(path);
    ASSERT_GE(data.size(), 14 + 40) << "resource missing: " << path.toStdString();
    EXPECT_EQ(data.left(2), QByteArray("BM"));
    const DibHeader h = ReadDibHeader(data, 14);
    EXPECT_EQ(h.width, 2 * kSize);
    EXPECT_EQ(h.height, 2 * kSize);
    EXPECT_EQ(h.bitCount, 4);
    EXPECT_EQ(h.compression, 0u);

    const QImage raw = LoadRaw(GetParam().path);
    const QImage doubled = LoadRaw(path);
    ASSERT_EQ(doubled.size(), QSize(2 * kSize, 2 * kSize));
    // Integer division sends each 2 x 2 block to one source pixel: columns 2 and 3 with rows 4 and
    // 5 all compare with raw (1, 2). The assertion stops at the first difference instead of
    // reporting up to 2500.
    for (int y = 0; y < 2 * kSize; ++y)
        for (int x = 0; x < 2 * kSize; ++x)
            ASSERT_EQ(doubled.pixel(x, y), raw.pixel(x / 2, y / 2)) << x << "," << y;
}

// What a button draws: at a device pixel ratio of 1 the 25 x 25 glyph, at 2
// the doubled one with the ratio set (so it covers the same 25 x 25 logical
// pixels); in both the silver is transparent and the rest opaque black.
TEST_P(GlyphTest, IconGivesTheMaskedGlyphForEachPixelRatio) {
    const QIcon icon = Resources::GlyphIcon(GetParam().path);
    ASSERT_FALSE(icon.isNull());
    const QImage raw = LoadRaw(GetParam().path);
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        // The size asked for is in logical pixels, so ratio 2 has to return 50 x 50 real ones.
        const QPixmap pixmap = icon.pixmap(QSize(kSize, kSize), ratio);
        EXPECT_EQ(pixmap.size(), QSize(ratio * kSize, ratio * kSize));
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(ratio * kSize, ratio * kSize));
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool silver = raw.pixel(x / ratio, y / ratio) == kSilver;
                const QRgb want = silver ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 0, 255);
                const QRgb got = image.pixel(x, y);
                // Mismatches are counted and reported once per ratio, not pixel by pixel. As
                // above, silver needs only zero alpha, while the rest must equal opaque black.
                if (silver ? qAlpha(got) != 0 : got != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The lambda ends each test's name with the glyph's name instead of an index, as in
// Glyphs/GlyphTest.PixelsMatchThePicture/next.
INSTANTIATE_TEST_SUITE_P(Glyphs, GlyphTest, ::testing::ValuesIn(kGlyphs),
                         [](const auto& info) { return std::string(info.param.name); });

// Read from the image, not the picture above: each row of the next glyph
// holds the two triangles with the stated widths, based on columns 1 and 14.
TEST(NextGlyph, RowsHoldTwoTrianglesOfTheStatedWidths) {
    constexpr std::array<int, 12> kWidthDownToMiddle = {1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9, 10};
    const QImage image = LoadRaw(QStringLiteral(":/glyphs/next.bmp"));
    ASSERT_EQ(image.size(), QSize(kSize, kSize));
    // Width of each triangle by row: rows 1 to 12 widen, rows 13 to 23
    // mirror them; rows 0 and 24 stay empty.
    std::array<int, kSize> widthOfRow{};
    // Fills from both ends towards the middle: i = 0 sets rows 1 and 23, and i = 11 sets row 12
    // twice with the same 10.
    for (size_t i = 0; i < kWidthDownToMiddle.size(); ++i) {
        widthOfRow[1 + i] = kWidthDownToMiddle[i];
        widthOfRow[23 - i] = kWidthDownToMiddle[i];
    }
    for (int y = 0; y < kSize; ++y) {
        std::vector<std::pair<int, int>> want;
        // For width 0 the list stays empty, so rows 0 and 24 must hold no black at all.
        if (const int width = widthOfRow[static_cast<size_t>(y)]; width > 0) want = {{1, width}, {14, width}};
        EXPECT_EQ(BlackRuns(image, y), want) << "row " << y;
    }
    // The widest row once more with its numbers written out, independent of the table: columns 1
    // to 10 and 14 to 23.
    EXPECT_EQ(BlackRuns(image, 12), (std::vector<std::pair<int, int>>{{1, 10}, {14, 10}}));
}

TEST(PreviousGlyph, IsTheExactMirrorOfNext) {
    const QImage next = LoadRaw(QStringLiteral(":/glyphs/next.bmp"));
    const QImage previous = LoadRaw(QStringLiteral(":/glyphs/previous.bmp"));
    ASSERT_EQ(next.size(), previous.size());
    // Flips left to right only; the rows keep their order.
    EXPECT_EQ(previous, next.mirrored(true, false));
}

TEST(GlyphIcons, CarryTheMaskedGlyphAtItsOwnSize) {
    const struct {
        const char* name;
        QIcon icon;
        QString path;
    } cases[] = {
        {"next", Resources::NextGlyph(), QStringLiteral(":/glyphs/next.bmp")},
        {"previous", Resources::PreviousGlyph(), QStringLiteral(":/glyphs/previous.bmp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.icon.isNull());
        EXPECT_TRUE(c.icon.availableSizes().contains(QSize(kSize, kSize)));
        const QImage fromIcon = c.icon.pixmap(QSize(kSize, kSize)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage direct = Resources::LoadGlyph(c.path).toImage().convertToFormat(QImage::Format_ARGB32);
        // Equality with the directly loaded glyph means the icon hands out its pixels unscaled.
        // Both sides are converted first because QImage also compares the format.
        EXPECT_EQ(fromIcon, direct);
    }
}

TEST(LoadGlyph, GivesANullPixmapForAMissingPath) {
    EXPECT_TRUE(Resources::LoadGlyph(QStringLiteral(":/glyphs/none.bmp")).isNull());
    // The icon must be null itself, not a valid icon around an empty pixmap, so that callers can
    // test it with isNull.
    EXPECT_TRUE(Resources::GlyphIcon(QStringLiteral(":/glyphs/none.bmp")).isNull());
}

TEST(AtTwoX, PutsTheSuffixBeforeTheExtensionOfTheFileName) {
    const struct {
        const char* path;
        const char* want;
    } cases[] = {
        {":/glyphs/next.bmp", ":/glyphs/next@2x.bmp"},
        {"glyph.png", "glyph@2x.png"},
        {"dir.d/glyph", "dir.d/glyph@2x"},  // a dot in a folder is no extension
        {"glyph", "glyph@2x"},
        {"a.b.bmp", "a.b@2x.bmp"},
    };
    // Only the last dot of the file name counts: a.b.bmp keeps its first one. Where the last dot
    // comes before a slash, the suffix goes to the very end.
    for (const auto& c : cases)
        EXPECT_EQ(Resources::AtTwoX(QString::fromUtf8(c.path)).toStdString(), c.want) << c.path;
}

// The list rows' pictures: 16 x 16 bitmaps of 16 colours with a doubled
// companion, each drawing something of its own on a background that the
// icon shows as transparent.
TEST(RowGlyphs, AreSixteenPixelBitmapsWithTheirDoublingMaskedAsIcons) {
    const struct {
        const char* name;
        QString path;
        // If the function returns an icon by value, binding it here in the braces keeps that
        // temporary alive as long as the array.
        const QIcon& icon;
    } rows[] = {
        {"drive", QStringLiteral(":/glyphs/drive.bmp"), Resources::DriveGlyph()},
        {"folder", QStringLiteral(":/glyphs/folder.bmp"), Resources::FolderGlyph()},
        {"open folder", QStringLiteral(":/glyphs/folder-open.bmp"), Resources::OpenFolderGlyph()},
    };
    // Keeps the raw pictures for the comparison after the loop. A failed assertion leaves the
    // test, so the indexing there is reached only with all three stored.
    std::vector<QImage> pictures;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DibHeader h = ReadDibHeader(ReadResource(row.path), 14);
        EXPECT_EQ(h.width, 16);
        EXPECT_EQ(h.height, 16);
        EXPECT_EQ(h.bitCount, 4);
        const QImage raw = LoadRaw(row.path);
        const QImage doubled = LoadRaw(Resources::AtTwoX(row.path));
        ASSERT_EQ(raw.size(), QSize(16, 16));
        ASSERT_EQ(doubled.size(), QSize(32, 32));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(doubled.pixel(x, y), raw.pixel(x / 2, y / 2)) << x << "," << y;

        for (const int ratio : {1, 2}) {
            SCOPED_TRACE("ratio " + std::to_string(ratio));
            const QImage image =
                row.icon.pixmap(QSize(16, 16), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(16 * ratio, 16 * ratio));
            int opaque = 0, wrong = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb want = raw.pixel(x / ratio, y / ratio);
                    const QRgb got = image.pixel(x, y);
                    // Silver counts as background wherever it stands, so a row picture can't show
                    // it as a colour. Other pixels must keep their colour and be fully opaque.
                    if (want == kSilver ? qAlpha(got) != 0 : got != (want | 0xFF000000u)) ++wrong;
                    if (want != kSilver) ++opaque;
                }
            }
            EXPECT_EQ(wrong, 0);
            // The limit is a quarter of the area at either ratio: 64 of 256 pixels at 1, 256 of
            // 1024 at 2.
            EXPECT_GT(opaque, 16 * ratio * ratio * 4);  // a picture, not a speck
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);    // the top-left corner is background
        }
        pictures.push_back(raw);
    }
    // Catches one bitmap stored under two names, comparing drive with folder and folder with open
    // folder.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
}

} // namespace

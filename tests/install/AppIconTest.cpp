/*
 * Checks the installed application icons: each PNG size loads at its own dimensions with
 * transparent corners, the largest shows five near-white bars in 1:2:3:2:1 proportion, and the SVG
 * renders to nearly the same pixels. The directory and icon name come from build definitions, and
 * main selects the offscreen Qt platform so the tests run without a display.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>
#include <vector>

namespace parlo {
namespace {

const QString iconDirectory = QStringLiteral(PARLO_ICON_DIR);
const QString iconName = QStringLiteral(PARLO_APP_ID);

// The icon theme layout, for example size 48 gives "<dir>/48x48/apps/<name>.png".
QString pngPath(int size) { return QStringLiteral("%1/%2x%2/apps/%3.png").arg(iconDirectory).arg(size).arg(iconName); }

struct WhiteRun {
    int start = 0, length = 0;
};

// Near-white and mostly opaque: every channel above 200, so edge pixels blended with the tile do
// not count.
bool isWhite(const QColor& colour) {
    return colour.alpha() > 200 && colour.red() > 200 && colour.green() > 200 && colour.blue() > 200;
}

// The runs of near-white pixels along a row or a column: the logo's bars on the tile.
std::vector<WhiteRun> whiteRuns(const QImage& image, int index, Qt::Orientation along) {
    std::vector<WhiteRun> runs;
    const int end = along == Qt::Horizontal ? image.width() : image.height();
    for (int i = 0; i < end; ++i) {
        const QColor colour = along == Qt::Horizontal ? image.pixelColor(i, index) : image.pixelColor(index, i);
        if (!isWhite(colour)) continue;
        // A pixel not directly after the last run starts a new one of length zero, which the next
        // line makes one.
        if (runs.empty() || runs.back().start + runs.back().length != i) runs.push_back({i, 0});
        ++runs.back().length;
    }
    return runs;
}

// The icon shows the status item's logo: five white bars with heights 4, 8, 12, 8, 4 (1:2:3:2:1),
// and every size of it is drawn at its own size.
TEST(AppIcon, PngsShowTheLogosFiveBars) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(pngPath(size));
        ASSERT_FALSE(image.isNull()) << pngPath(size).toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners stay transparent at " << size;
    }
    const QImage large = QImage(pngPath(256)).convertToFormat(QImage::Format_ARGB32);
    // Row 128 is the middle of the 256-pixel icon and must cross each of the five bars.
    const auto across = whiteRuns(large, 128, Qt::Horizontal);
    ASSERT_EQ(across.size(), 5u) << "bars across the middle row";
    std::vector<int> heights;
    for (const WhiteRun& bar : across) {
        // The column through each bar's centre must meet exactly one white run, the bar's height.
        const auto down = whiteRuns(large, bar.start + bar.length / 2, Qt::Vertical);
        ASSERT_EQ(down.size(), 1u);
        heights.push_back(down.front().length);
    }
    // The middle bar is three units: heights 12, 8, 4 give a unit of 4 and ratios 3, 2, 1.
    const double unit = heights[2] / 3.0;
    const double expected[] = {1, 2, 3, 2, 1};
    for (std::size_t j = 0; j < 5; ++j)
        EXPECT_NEAR(heights[j] / unit, expected[j], 0.15) << "bar " << j << " is " << heights[j] << " px";
}

// The scalable icon is the same picture as the rendered ones.
TEST(AppIcon, SvgDrawsWhatThePngShows) {
    QSvgRenderer svg(QStringLiteral("%1/scalable/apps/%2.svg").arg(iconDirectory, iconName));
    ASSERT_TRUE(svg.isValid());
    QImage rendered(256, 256, QImage::Format_ARGB32);
    rendered.fill(Qt::transparent);
    {
        QPainter painter(&rendered);
        svg.render(&painter);
    }
    const QImage png = QImage(pngPath(256)).convertToFormat(QImage::Format_ARGB32);
    long difference = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QColor a = rendered.pixelColor(x, y), b = png.pixelColor(x, y);
            difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                          std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
        }
    // Summed absolute differences over 256 × 256 pixels and four channels, averaged, must stay
    // below 2 out of 255.
    EXPECT_LT(difference / (256.0 * 256 * 4), 2.0) << "mean difference per channel";
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    // Set before QGuiApplication is built, since the platform is chosen during its construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

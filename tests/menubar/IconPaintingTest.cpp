#include "menubar/StatusIcons.h"

#include "QtIconPainter.h"
#include "QtStatusImage.h"
#include "TrayStatusItem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSystemTrayIcon>

#include <cmath>
#include <numbers>

namespace parlo {
namespace {

constexpr double kRatios[] = {1, 2};

// Opacity (0 to 1) of the canvas point (x, y) in the drawing's coordinates (y up).
double alphaAt(const QImage& image, double x, double y) {
    const double ratio = image.devicePixelRatio();
    const int column = std::clamp(static_cast<int>(x * ratio), 0, image.width() - 1);
    const int row = std::clamp(static_cast<int>((IconDrawing::size - y) * ratio), 0, image.height() - 1);
    return qAlpha(image.pixel(column, row)) / 255.0;
}

// Rows of the pixel column that are more than half covered.
int coveredRows(const QImage& image, int column, int* top = nullptr) {
    int count = 0;
    for (int row = 0; row < image.height(); ++row) {
        if (qAlpha(image.pixel(column, row)) < 128) continue;
        if (count++ == 0 && top) *top = row;
    }
    return count;
}

TEST(IconPainting, LogoBarsAreFourEightTwelveEightFourAndCentred) {
    for (double ratio : kRatios) {
        const QImage logo = QtIconPainter::paint(StatusIcons::logo(), Qt::black, ratio);
        ASSERT_EQ(logo.width(), 18 * ratio);
        EXPECT_EQ(logo.devicePixelRatio(), ratio);
        // Bar j covers x = -1 + 4.5 j to 1 + 4.5 j; the outer two reach over the edges.
        const double columns[] = {0.25, 4.5, 9, 13.5, 17.5};
        const int heights[] = {4, 8, 12, 8, 4};
        for (int j = 0; j < 5; ++j) {
            int top = -1;
            const int column = static_cast<int>(columns[j] * ratio);
            EXPECT_EQ(coveredRows(logo, column, &top), heights[j] * ratio) << "bar " << j << " at " << ratio << "x";
            EXPECT_EQ(top, (18 - heights[j]) / 2 * ratio) << "bar " << j << " at " << ratio << "x";
        }
        EXPECT_EQ(coveredRows(logo, static_cast<int>(2.5 * ratio)), 0) << "gap between bars 0 and 1";
    }
}

// The ring's opaque arc starts at the top and runs clockwise over 42 % of the circle; the rest of
// the circle is the faint track.
TEST(IconPainting, ProgressRingCoversFortyTwoPercentClockwiseFromTheTop) {
    for (double ratio : kRatios) {
        const QImage ring = QtIconPainter::paint(StatusIcons::progress(42, 1), Qt::black, ratio);
        int covered = 0;
        for (int step = 0; step < 720; ++step) {
            const double clockwise = step / 2.0;  // degrees from the top, clockwise
            const double angle = (90 - clockwise) * std::numbers::pi / 180;
            const double alpha = alphaAt(ring, 9 + 6.5 * std::cos(angle), 9 + 6.5 * std::sin(angle));
            const bool opaque = alpha > 0.6;
            covered += opaque;
            if (clockwise <= 151.2) {
                EXPECT_TRUE(opaque) << clockwise << "° at " << ratio << "x";
            }
            if (clockwise > 151.2 + 12 && clockwise < 360 - 12) {
                EXPECT_FALSE(opaque) << clockwise << "° at " << ratio << "x";
                EXPECT_GT(alpha, 0.1) << "the track is drawn at " << clockwise << "°";
            }
        }
        // The round caps add about 8° at each end.
        EXPECT_NEAR(covered / 720.0, 0.42 + 16.0 / 360, 0.03) << ratio << "x";
    }
}

// Nothing is cut off at the edges, and the y axis is flipped (the triangle points up, the lock's
// shackle is above its body).
TEST(IconPainting, StillIconsStayInsideTheCanvasTheRightWayUp) {
    for (double ratio : kRatios) {
        for (const IconDrawing& drawing : {StatusIcons::checkmark(), StatusIcons::warningTriangle(), StatusIcons::lock()}) {
            const QImage image = QtIconPainter::paint(drawing, Qt::black, ratio);
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const bool edge = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
                    const int alpha = qAlpha(image.pixel(x, y));
                    if (edge) {
                        EXPECT_EQ(alpha, 0) << drawing.name << " at (" << x << ", " << y << ") " << ratio << "x";
                    }
                    inked += alpha > 128;
                }
            EXPECT_GT(inked, 10 * ratio * ratio) << drawing.name;
        }
        const QImage triangle = QtIconPainter::paint(StatusIcons::warningTriangle(), Qt::black, ratio);
        EXPECT_GT(alphaAt(triangle, 3, 3), 0.5) << "base at the bottom";
        EXPECT_LT(alphaAt(triangle, 3, 15), 0.1);
        EXPECT_GT(alphaAt(triangle, 9, 5.5), 0.5) << "the dot below the bar";
        const QImage lock = QtIconPainter::paint(StatusIcons::lock(), Qt::black, ratio);
        EXPECT_GT(alphaAt(lock, 9, 4), 0.9) << "body at the bottom";
        EXPECT_LT(alphaAt(lock, 9, 11), 0.1) << "inside the shackle";
    }
}

// Each frame moves on from the one before, except where the motion rests by design: the dots all
// sit on the line for the last fifth of a cycle (six pairs), and the pulse passes its brightest and
// faintest points between two frames of equal opacity (two pairs).
TEST(IconPainting, AnimationFramesMoveFromOneToTheNext) {
    const struct {
        const char* name;
        IconDrawing (*frame)(int);
        int changes;
    } animations[] = {{"wave", StatusIcons::waveFrame, 30}, {"dots", StatusIcons::dotsFrame, 24}, {"pulse", StatusIcons::pulseFrame, 28}};
    for (double ratio : kRatios) {
        for (const auto& animation : animations) {
            std::vector<QImage> frames;
            for (int i = 0; i < StatusIcons::frameCount; ++i)
                frames.push_back(QtIconPainter::paint(animation.frame(i), Qt::black, ratio));
            int changes = 0;
            for (int i = 0; i < StatusIcons::frameCount; ++i) changes += frames[i] != frames[(i + 1) % StatusIcons::frameCount];
            EXPECT_EQ(changes, animation.changes) << animation.name << " at " << ratio << "x";
        }
    }
}

TEST(IconPainting, TrayDrawsInThePaletteTextColourAndRedrawsWhenItChanges) {
    TrayStatusItem tray;
    int changes = 0;
    tray.setAppearanceChangedHandler([&] { ++changes; });

    const QPalette original = QApplication::palette();
    QPalette palette = original;
    // Dark enough for an outline to carry it on any panel; a mid-tone would give way to a plain one.
    palette.setColor(QPalette::WindowText, QColor(130, 20, 30));
    QApplication::setPalette(palette);
    EXPECT_GE(changes, 1);

    auto image = std::dynamic_pointer_cast<const QtStatusImage>(tray.draw(StatusIcons::logo()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image().pixelColor(9, 9).rgb(), QColor(130, 20, 30).rgb());
    EXPECT_EQ(image->image().devicePixelRatio(), qApp->devicePixelRatio());
    tray.setImage(image);
    EXPECT_EQ(tray.currentImage(), image.get());
    EXPECT_FALSE(tray.trayIcon()->icon().isNull());
    QApplication::setPalette(original);
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    // Painting needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

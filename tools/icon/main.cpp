// Writes the application icon for the desktop's icon theme at build time, from the same drawing
// as the status item: parlo-icon <hicolor dir> <icon name> <pixel size>...
// Writes <dir>/scalable/apps/<name>.svg and <dir>/<n>x<n>/apps/<name>.png for every size.
#include "AppIconPainter.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool writePng(const QString& directory, const QString& name, int pixels) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(directory).arg(pixels);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        parlo::AppIconPainter::paint(painter, QRectF(0, 0, pixels, pixels));
    }
    return QDir().mkpath(folder) && image.save(folder + "/" + name + ".png", "PNG");
}

bool writeSvg(const QString& directory, const QString& name) {
    constexpr int side = 256;
    const QString folder = directory + "/scalable/apps";
    if (!QDir().mkpath(folder)) return false;
    QSvgGenerator svg;
    svg.setFileName(folder + "/" + name + ".svg");
    svg.setSize(QSize(side, side));
    svg.setViewBox(QRect(0, 0, side, side));
    svg.setTitle(QStringLiteral("Parlo"));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    parlo::AppIconPainter::paint(painter, QRectF(0, 0, side, side));
    return painter.end();
}

}  // namespace

int main(int argc, char** argv) {
    // Runs during the build, where there is no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: parlo-icon <hicolor dir> <icon name> <pixel size>...\n");
        return 2;
    }
    const QString directory = arguments[1];
    const QString name = arguments[2];
    if (!writeSvg(directory, name)) {
        std::fprintf(stderr, "Error: cannot write %s/scalable/apps/%s.svg\n", qPrintable(directory), qPrintable(name));
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool number = false;
        const int pixels = arguments[i].toInt(&number);
        if (!number || pixels <= 0 || !writePng(directory, name, pixels)) {
            std::fprintf(stderr, "Error: cannot write the %s pixel icon\n", qPrintable(arguments[i]));
            return 1;
        }
    }
    return 0;
}

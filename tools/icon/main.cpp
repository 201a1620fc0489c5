// Writes the application icon for the desktop's icon theme at build time, from the same drawing
// as the status item: parlo-icon <hicolor dir> <icon name> <pixel size>...
// Writes <dir>/scalable/apps/<name>.svg and <dir>/<n>x<n>/apps/<name>.png for every size, and the
// still status icons as <dir>/symbolic/apps/<application id>[-state]-symbolic.svg.
#include "AppIconPainter.h"
#include "QtIconPainter.h"
#include "menubar/StatusIcons.h"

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

// The still status icons as symbolic icons: one colour, which a panel replaces with its own.
bool writeSymbolic(const QString& directory) {
    constexpr int side = 16;
    const QString folder = directory + "/symbolic/apps";
    if (!QDir().mkpath(folder)) return false;
    for (const parlo::StatusIcons::Symbolic& icon : parlo::StatusIcons::symbolic()) {
        QSvgGenerator svg;
        svg.setFileName(folder + "/" + QString::fromStdString(icon.themeName) + ".svg");
        svg.setSize(QSize(side, side));
        svg.setViewBox(QRect(0, 0, side, side));
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        painter.scale(side / parlo::IconDrawing::size, side / parlo::IconDrawing::size);
        parlo::QtIconPainter::paint(painter, icon.drawing, QColor(0xbe, 0xbe, 0xbe));
        if (!painter.end()) return false;
    }
    return true;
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
    if (!writeSymbolic(directory)) {
        std::fprintf(stderr, "Error: cannot write the symbolic icons in %s/symbolic/apps\n", qPrintable(directory));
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

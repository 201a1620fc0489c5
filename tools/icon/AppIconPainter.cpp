/*
 * Paints the application icon: a rounded tile filled with a vertical blue gradient and inset by a
 * sixteenth of the area on each side, with the StatusIcons logo centred on it in white. The
 * painter's state is saved first and restored last, so callers see no change.
 */
#include "AppIconPainter.h"

#include "QtIconPainter.h"
#include "menubar/StatusIcons.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>

namespace parlo {
namespace {

// Icon themes leave a little air around an application's tile.
constexpr qreal tileMargin = 1.0 / 16;
constexpr qreal tileCorner = 0.22;
// Share of the tile's width the logo spans.
constexpr qreal logoWidth = 0.64;

}  // namespace

void AppIconPainter::paint(QPainter& painter, const QRectF& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF tile = area.adjusted(area.width() * tileMargin, area.height() * tileMargin,
                                      -area.width() * tileMargin, -area.height() * tileMargin);
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0, QColor(0x3d, 0x7b, 0xe0));
    shade.setColorAt(1, QColor(0x24, 0x4f, 0xb3));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(tile, tile.width() * tileCorner, tile.height() * tileCorner);

    const IconDrawing logo = StatusIcons::logo();
    const QRectF drawn = QtIconPainter::bounds(logo);
    // For a 256-pixel area, the tile is 224 wide, so the logo's bounds span 143.36 pixels.
    const qreal scale = tile.width() * logoWidth / drawn.width();
    // These transforms apply to the drawing in reverse order: the logo's centre moves to the
    // origin, is scaled, then lands on the tile's centre.
    painter.translate(tile.center());
    painter.scale(scale, scale);
    painter.translate(-drawn.center());
    QtIconPainter::paint(painter, logo, Qt::white);
    painter.restore();
}

}  // namespace parlo

#pragma once

#include <QRectF>

class QPainter;

namespace parlo {

// The application's icon for menus and launchers: the status item's logo in white on a rounded
// tile, so it reads on light and dark backgrounds alike. Stateless; any thread.
class AppIconPainter {
public:
    // Fills `area` (a square) on any paint device: an image or an SVG file.
    static void paint(QPainter& painter, const QRectF& area);
};

}  // namespace parlo

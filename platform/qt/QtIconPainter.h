#pragma once

#include "menubar/IconDrawing.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace parlo {

// Paints the core's icon drawings with QPainter. Stateless; any thread (QImage only).
class QtIconPainter {
public:
    // How far an outline reaches beyond the shapes, in points of the canvas.
    static constexpr qreal outlineWidth = 1;

    // A transparent image of 18 × dpr pixels square, marked with that device pixel ratio, with the
    // drawing in `colour` (y flipped: the drawing's origin is its bottom-left corner), and round it
    // an `outline` when one is given.
    static QImage paint(const IconDrawing& drawing, const QColor& colour, qreal devicePixelRatio,
                        const std::optional<QColor>& outline = std::nullopt);

    // Paints on any device (an image, an SVG file) in the painter's current coordinates, one unit
    // per point of the 18-point canvas, y flipped as above. The painter's state is restored after.
    static void paint(QPainter& painter, const IconDrawing& drawing, const QColor& colour,
                      const std::optional<QColor>& outline = std::nullopt);

    // The area the drawing covers, strokes included, in the painter's y-down coordinates of paint().
    static QRectF bounds(const IconDrawing& drawing);
};

}  // namespace parlo

#pragma once

#include "menubar/IconDrawing.h"

#include <QColor>
#include <QImage>

namespace parlo {

// Paints the core's icon drawings with QPainter. Stateless; any thread (QImage only).
class QtIconPainter {
public:
    // A transparent image of 18 × dpr pixels square, marked with that device pixel ratio, with the
    // drawing in `colour` (y flipped: the drawing's origin is its bottom-left corner).
    static QImage paint(const IconDrawing& drawing, const QColor& colour, qreal devicePixelRatio);
};

}  // namespace parlo

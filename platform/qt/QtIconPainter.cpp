/*
 * Turns an IconDrawing's shapes into Qt painter paths and draws them, either onto a fresh
 * transparent image or onto a caller's painter. Both paint overloads and bounds map the drawing's
 * y-up units through the same flip, which sends y to size minus y. With an outline colour, each
 * shape's covered area is first drawn widened in that colour, then cleared again under translucent
 * shapes, and only then are the shapes drawn in the fill colour on top. Small helpers translate
 * the core's points, rects, caps and joins into Qt types.
 */
#include "QtIconPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>

namespace parlo {
namespace {

QPointF at(const IconDrawing::Point& p) { return {p.x, p.y}; }

QRectF rectOf(const IconDrawing::Rect& r) { return {r.x, r.y, r.width, r.height}; }

Qt::PenCapStyle capOf(const IconDrawing::Shape& shape) {
    return shape.cap == IconDrawing::LineCap::round ? Qt::RoundCap : Qt::FlatCap;
}

Qt::PenJoinStyle joinOf(const IconDrawing::Shape& shape) {
    return shape.join == IconDrawing::LineJoin::round ? Qt::RoundJoin : Qt::MiterJoin;
}

QPainterPath pathOf(const std::vector<IconDrawing::PathElement>& elements) {
    using Kind = IconDrawing::PathElement::Kind;
    QPainterPath path;
    for (const auto& e : elements) {
        switch (e.kind) {
        case Kind::moveTo: path.moveTo(at(e.point)); break;
        case Kind::lineTo: path.lineTo(at(e.point)); break;
        case Kind::curveTo: path.cubicTo(at(e.control1), at(e.control2), at(e.point)); break;
        case Kind::arc: {
            // QPainterPath measures angles as if y grew downwards; in the flipped canvas y grows
            // upwards, so both the start and the direction change sign.
            const QRectF box(e.center.x - e.radius, e.center.y - e.radius, 2 * e.radius, 2 * e.radius);
            // An arc that opens the path starts at its own start point; a later arc is joined from
            // the current point by a straight line.
            if (path.elementCount() == 0) path.arcMoveTo(box, -e.startDegrees);
            path.arcTo(box, -e.startDegrees, -e.sweepDegrees);
            break;
        }
        case Kind::close: path.closeSubpath(); break;
        }
    }
    return path;
}

// The outline a shape covers, in the drawing's own y-up units.
QPainterPath outlineOf(const IconDrawing::Shape& shape) {
    // Filled shapes cover their own geometry; a stroked path covers the area its pen would paint,
    // built with the same width, cap and join as the real stroke.
    QPainterPath outline;
    switch (shape.kind) {
    case IconDrawing::Shape::Kind::fillRoundedRect:
        outline.addRoundedRect(rectOf(shape.rect), shape.cornerRadius, shape.cornerRadius);
        break;
    case IconDrawing::Shape::Kind::fillEllipse: outline.addEllipse(rectOf(shape.rect)); break;
    case IconDrawing::Shape::Kind::strokePath: {
        QPainterPathStroker stroker;
        stroker.setWidth(shape.lineWidth);
        stroker.setCapStyle(capOf(shape));
        stroker.setJoinStyle(joinOf(shape));
        outline = stroker.createStroke(pathOf(shape.path));
        break;
    }
    }
    return outline;
}

// Maps (x, y) to (x, size − y): on the 18-point canvas a point at y = 2 lands at y = 16, near the
// bottom.
QTransform flipped() { return QTransform(1, 0, 0, -1, 0, IconDrawing::size); }

}  // namespace

QImage QtIconPainter::paint(const IconDrawing& drawing, const QColor& colour, qreal devicePixelRatio,
                            const std::optional<QColor>& outline) {
    // Rounded, not truncated: 18 points at ratio 1.25 is 22.5, which becomes 23 pixels.
    const int pixels = static_cast<int>(std::lround(IconDrawing::size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, drawing, colour, outline);
    return image;
}

void QtIconPainter::paint(QPainter& painter, const IconDrawing& drawing, const QColor& colour,
                          const std::optional<QColor>& outline) {
    // save and restore bracket the flip, opacity and composition changes so the caller's painter
    // comes back as it was.
    painter.save();
    // Combined with the painter's current transform, so a scaled or offset painter still places
    // the drawing correctly.
    painter.setTransform(flipped(), true);
    if (outline) {
        // A stroke reaches half its width beyond the path, so twice outlineWidth leaves
        // outlineWidth outside each shape; the brush fills the inside so the outline is solid.
        QPen edge(*outline, 2 * outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(edge);
        painter.setBrush(*outline);
        for (const auto& shape : drawing.shapes) {
            painter.setOpacity(shape.opacity);
            painter.drawPath(outlineOf(shape));
        }
        // A faint shape shows the panel through it, as without an outline, not the outline's colour.
        painter.setPen(Qt::NoPen);
        painter.setOpacity(1);
        // Clearing must follow all outline drawing and come before the fills, or the fills
        // themselves would be erased.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const auto& shape : drawing.shapes)
            if (shape.opacity < 1) painter.drawPath(outlineOf(shape));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Each shape is drawn at its own opacity; without an outline this pass is the only one.
    for (const auto& shape : drawing.shapes) {
        painter.setOpacity(shape.opacity);
        switch (shape.kind) {
        case IconDrawing::Shape::Kind::fillRoundedRect:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(rectOf(shape.rect), shape.cornerRadius, shape.cornerRadius);
            break;
        case IconDrawing::Shape::Kind::fillEllipse:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(rectOf(shape.rect));
            break;
        case IconDrawing::Shape::Kind::strokePath: {
            QPen pen(colour, shape.lineWidth);
            pen.setCapStyle(capOf(shape));
            pen.setJoinStyle(joinOf(shape));
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(pathOf(shape.path));
            break;
        }
        }
    }
    painter.restore();
}

QRectF QtIconPainter::bounds(const IconDrawing& drawing) {
    QRectF area;
    // Each outline goes through the same flip as paint(), giving y-down coordinates; an empty
    // drawing gives a null rectangle.
    for (const auto& shape : drawing.shapes) area |= flipped().map(outlineOf(shape)).boundingRect();
    return area;
}

}  // namespace parlo

#pragma once

#include <string>
#include <vector>

namespace parlo {

// A status icon as plain geometry: what to fill and stroke on an 18 by 18 canvas whose origin is the
// bottom-left corner (y grows upwards), in one colour with a per-shape opacity. A view turns it into
// pixels; the core only describes it.
struct IconDrawing {
    static constexpr double size = 18;

    struct Point {
        double x = 0, y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;  // (x, y) is the bottom-left corner
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    // One step of a stroked path. An arc runs on the circle around `center` from `startDegrees` by
    // `sweepDegrees`; angles are counter-clockwise from the x axis (y up), so a negative sweep turns
    // clockwise. A path that begins with an arc starts at the arc's first point.
    struct PathElement {
        enum class Kind { moveTo, lineTo, curveTo, arc, close };
        Kind kind = Kind::moveTo;
        Point point;           // moveTo, lineTo, curveTo: the end point
        Point control1, control2;  // curveTo
        Point center;          // arc
        double radius = 0, startDegrees = 0, sweepDegrees = 0;  // arc
        friend bool operator==(const PathElement&, const PathElement&) = default;
    };

    enum class LineCap { butt, round };
    enum class LineJoin { miter, round };

    struct Shape {
        enum class Kind { fillRoundedRect, fillEllipse, strokePath };
        Kind kind = Kind::fillRoundedRect;
        Rect rect;                  // fillRoundedRect, fillEllipse
        double cornerRadius = 0;    // fillRoundedRect
        std::vector<PathElement> path;  // strokePath
        double lineWidth = 1;
        LineCap cap = LineCap::butt;
        LineJoin join = LineJoin::miter;
        double opacity = 1;
        friend bool operator==(const Shape&, const Shape&) = default;
    };

    // What the drawing shows ("logo", "wave 3", "progress 42"), for diagnostics and tests.
    std::string name;
    std::vector<Shape> shapes;

    friend bool operator==(const IconDrawing&, const IconDrawing&) = default;
};

}  // namespace parlo

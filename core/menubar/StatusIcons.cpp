/*
 * Describes every status icon as an IconDrawing of filled shapes and stroked paths, which a view
 * renders later; nothing is drawn here. Small helpers build shapes and path elements, and bars()
 * lays out the five-bar logo. The animated icons turn a frame index into a phase t through cycle()
 * and wave(). The download ring and its pulse share progress(), and the pulse varies only the
 * opacity. symbolic() pairs the still icons with theme names built from the bundle identifier, and
 * symbolicName() finds a drawing's name by comparing whole drawings.
 */
#include "menubar/StatusIcons.h"

#include "identity/AppIdentity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace parlo {
namespace {

using Shape = IconDrawing::Shape;
using Point = IconDrawing::Point;
using Element = IconDrawing::PathElement;

constexpr double midX = IconDrawing::size / 2;
constexpr double midY = IconDrawing::size / 2;
// Heights of the logo's five bars, with the tallest in the middle; the wave scales each one
// between 30% and 100% of these.
constexpr std::array<double, 5> barHeights{4, 8, 12, 8, 4};
constexpr double barWidth = 2;
constexpr double barSpacing = 4.5;

// Phase within one cycle: frame 15 of 30 gives t = 0.5, and frame 30 would give 1.0, the same
// phase as frame 0.
double cycle(int frame) { return static_cast<double>(frame) / StatusIcons::frameCount; }
// Maps a phase into 0..1: t = 0 and t = 0.5 give 0.5, t = 0.25 gives 1, and t = 0.75 gives 0.
double wave(double t) { return (std::sin(2 * std::numbers::pi * t) + 1) / 2; }

Shape roundedRect(double x, double y, double width, double height, double radius) {
    Shape shape;
    shape.kind = Shape::Kind::fillRoundedRect;
    shape.rect = {x, y, width, height};
    shape.cornerRadius = radius;
    return shape;
}

Shape ellipse(double x, double y, double diameter) {
    Shape shape;
    shape.kind = Shape::Kind::fillEllipse;
    shape.rect = {x, y, diameter, diameter};
    return shape;
}

Shape stroke(std::vector<Element> path, double lineWidth, IconDrawing::LineCap cap,
             IconDrawing::LineJoin join = IconDrawing::LineJoin::miter) {
    Shape shape;
    shape.kind = Shape::Kind::strokePath;
    shape.path = std::move(path);
    shape.lineWidth = lineWidth;
    shape.cap = cap;
    shape.join = join;
    return shape;
}

// The field order is kind, point, two control points, arc centre, radius, start angle and sweep;
// each helper fills only its own kind's fields and zeroes the rest.
Element moveTo(Point p) { return {Element::Kind::moveTo, p, {}, {}, {}, 0, 0, 0}; }
Element lineTo(Point p) { return {Element::Kind::lineTo, p, {}, {}, {}, 0, 0, 0}; }
// The end point comes first, then the two control points.
Element curveTo(Point p, Point c1, Point c2) { return {Element::Kind::curveTo, p, c1, c2, {}, 0, 0, 0}; }
Element arc(Point center, double radius, double start, double sweep) {
    return {Element::Kind::arc, {}, {}, {}, center, radius, start, sweep};
}
Element close() { return {Element::Kind::close, {}, {}, {}, {}, 0, 0, 0}; }

// Five bars centred on midY, the first at `firstX`.
IconDrawing bars(std::string name, double firstX, const std::array<double, 5>& heights) {
    IconDrawing drawing{std::move(name), {}};
    for (std::size_t j = 0; j < heights.size(); ++j)
        drawing.shapes.push_back(
            roundedRect(firstX + barSpacing * j, midY - heights[j] / 2, barWidth, heights[j], 1.5));
    return drawing;
}

}  // namespace

IconDrawing StatusIcons::logo() { return bars("logo", midX - 10, barHeights); }

IconDrawing StatusIcons::waveFrame(int frame) {
    constexpr std::array<double, 5> phases{0, 0.15, 0.3, 0.45, 0.6};
    constexpr double n = barHeights.size();
    const double t = cycle(frame);
    std::array<double, 5> heights{};
    for (std::size_t j = 0; j < heights.size(); ++j)
        heights[j] = barHeights[j] * (0.3 + 0.7 * wave(t - phases[j]));
    // First bar's x: with n = 5 this is midX - (10 + 10) / 2 = midX - 10, the same place as the
    // logo, so the bars do not shift when the wave starts.
    return bars("wave " + std::to_string(frame), midX - ((n - 1) * 2.5 + 2 * n) / 2, heights);
}

IconDrawing StatusIcons::dotsFrame(int frame) {
    const double t = cycle(frame);
    IconDrawing drawing{"dots " + std::to_string(frame), {}};
    for (int k = 0; k < 3; ++k) {
        // A dot is offset only while its shifted sine is positive, which is half of every cycle,
        // and rests for the other half; each dot trails the previous one by 0.15 of a cycle.
        const double lift = 3 * std::max(0.0, std::sin(2 * std::numbers::pi * (t - 0.15 * k)));
        // Three dots of diameter 3, set six apart, together spanning midX - 7.5 to midX + 7.5.
        drawing.shapes.push_back(ellipse(midX - 7.5 + 6 * k, midY - 1.5 + lift, 3));
    }
    return drawing;
}

IconDrawing StatusIcons::pulseFrame(int frame) {
    // Percent 0 draws only the track and the arrow; the opacity swings between 0.4 and 1.
    IconDrawing drawing = progress(0, 0.4 + 0.6 * wave(cycle(frame)));
    // Replaces the name progress() gave ("progress 0") so that each frame is named after its frame
    // number.
    drawing.name = "pulse " + std::to_string(frame);
    return drawing;
}

IconDrawing StatusIcons::progress(double percent, double opacity) {
    using Cap = IconDrawing::LineCap;
    constexpr Point center{midX, midY};
    constexpr double radius = 6.5, ringWidth = 1.8, arrowWidth = 1.5;

    IconDrawing drawing;
    char name[32];
    // %g keeps names short: 50 gives "progress 50" and 12.5 gives "progress 12.5".
    std::snprintf(name, sizeof name, "progress %g", percent);
    drawing.name = name;

    Shape track = stroke({arc(center, radius, 0, 360)}, ringWidth, Cap::butt);
    // The full circle is always drawn faint, at a quarter of the arrow's opacity, as the track
    // that the arc fills.
    track.opacity = 0.25 * opacity;
    drawing.shapes.push_back(track);

    // From the top, clockwise; 100 closes the circle.
    if (percent > 0)
        drawing.shapes.push_back(stroke({arc(center, radius, 90, -3.6 * percent)}, ringWidth, Cap::round));

    // The arrow is a stem six units long centred on midY, with a head whose tip sits half a unit
    // past the stem's end.
    Shape stem = stroke({moveTo({midX, midY + 3}), lineTo({midX, midY - 3})}, arrowWidth, Cap::round);
    Shape head = stroke({moveTo({midX - 2.5, midY - 0.5}), lineTo({midX, midY - 3.5}), lineTo({midX + 2.5, midY - 0.5})},
                        arrowWidth, Cap::round, IconDrawing::LineJoin::round);
    stem.opacity = head.opacity = opacity;
    drawing.shapes.push_back(stem);
    drawing.shapes.push_back(head);
    return drawing;
}

IconDrawing StatusIcons::lock() {
    IconDrawing drawing{"lock", {}};
    // The lock body runs from y 2 to y 9; the shackle below starts and ends at y 9 on the body's
    // edge and is pulled toward y 15 by its control points.
    drawing.shapes.push_back(roundedRect(midX - 4, 2, 8, 7, 1.5));
    drawing.shapes.push_back(stroke({moveTo({midX - 2.5, 9}), curveTo({midX + 2.5, 9}, {midX - 2.5, 15}, {midX + 2.5, 15})},
                                    1.8, IconDrawing::LineCap::round));
    return drawing;
}

IconDrawing StatusIcons::checkmark() {
    IconDrawing drawing{"checkmark", {}};
    drawing.shapes.push_back(stroke({moveTo({midX - 5, midY + 1}), lineTo({midX - 2, midY - 3}), lineTo({midX + 5, midY + 4})},
                                    2, IconDrawing::LineCap::round, IconDrawing::LineJoin::round));
    return drawing;
}

IconDrawing StatusIcons::warningTriangle() {
    IconDrawing drawing{"warning triangle", {}};
    // A closed outline runs from the apex at y 16 to a base at y 3 that is 14 wide; the bar and
    // dot inside form the exclamation mark.
    drawing.shapes.push_back(stroke({moveTo({midX, 16}), lineTo({midX - 7, 3}), lineTo({midX + 7, 3}), close()}, 1.5,
                                    IconDrawing::LineCap::butt, IconDrawing::LineJoin::round));
    drawing.shapes.push_back(roundedRect(midX - 0.75, 7, 1.5, 5, 0.75));
    drawing.shapes.push_back(ellipse(midX - 1, 4.5, 2));
    return drawing;
}

std::vector<StatusIcons::Symbolic> StatusIcons::symbolic() {
    // Theme names are the bundle identifier plus a suffix, for example "-lock-symbolic" for the
    // lock.
    const std::string app(AppIdentity::bundleIdentifier);
    return {{logo(), app + "-symbolic"},
            {lock(), app + "-lock-symbolic"},
            {checkmark(), app + "-done-symbolic"},
            {warningTriangle(), app + "-warning-symbolic"}};
}

std::string StatusIcons::symbolicName(const IconDrawing& drawing) {
    // Rebuilds the list on every call and compares whole drawings, so an animation frame or a
    // progress ring, neither of which is in the list, gives an empty name.
    for (const Symbolic& icon : symbolic())
        if (icon.drawing == drawing) return icon.themeName;
    return {};
}

}  // namespace parlo

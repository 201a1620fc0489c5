#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace parlo {

// Where the status item's menu opens: beside the icon on the side away from the screen edge the
// panel sits on, so it covers neither the icon nor the panel, and wholly on the screen. Plain
// geometry in global coordinates; any thread.
class TrayMenuPlacement {
public:
    // `icon`: the icon on the screen; `usable`: the screen's area outside panels that reserve
    // room (the whole screen where none does).
    static QPoint topLeft(const QRect& icon, const QSize& menu, const QRect& screen, const QRect& usable);
};

}  // namespace parlo

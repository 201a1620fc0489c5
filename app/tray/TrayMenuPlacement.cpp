#include "TrayMenuPlacement.h"

#include <algorithm>

namespace parlo {

namespace {

int clampInto(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length + 1));
}

}  // namespace

QPoint TrayMenuPlacement::topLeft(const QRect& icon, const QSize& menu, const QRect& screen, const QRect& usable) {
    // The panel lies along the screen edge nearest the icon.
    const int toTop = icon.top() - screen.top(), toBottom = screen.bottom() - icon.bottom();
    const int toLeft = icon.left() - screen.left(), toRight = screen.right() - icon.right();
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});
    const QRect area = usable.isValid() ? usable : screen;
    if (nearest == toTop || nearest == toBottom) {
        // Left edges lined up, or right edges where the menu would run off the screen.
        int x = icon.left();
        if (x + menu.width() - 1 > area.right()) x = icon.right() - menu.width() + 1;
        x = clampInto(x, menu.width(), area.left(), area.right());
        // A panel centres its icons: it reaches as far past the icon as the icon sits from the edge.
        const int y = nearest == toTop ? std::max(icon.bottom() + 1 + toTop, area.top())
                                       : std::min(icon.top() - toBottom, area.bottom() + 1) - menu.height();
        return {x, y};
    }
    int y = icon.top();
    if (y + menu.height() - 1 > area.bottom()) y = icon.bottom() - menu.height() + 1;
    y = clampInto(y, menu.height(), area.top(), area.bottom());
    const int x = nearest == toLeft ? std::max(icon.right() + 1 + toLeft, area.left())
                                    : std::min(icon.left() - toRight, area.right() + 1) - menu.width();
    return {x, y};
}

}  // namespace parlo

#pragma once

#include "menubar/StatusItemView.h"

#include <string>
#include <vector>

namespace parlo::test {

// A status item that keeps what it was asked to draw and show, in order.
class FakeStatusItemView : public StatusItemView {
public:
    struct Image : StatusImage {
        explicit Image(IconDrawing d) : drawing(std::move(d)) {}
        IconDrawing drawing;
    };

    std::shared_ptr<const StatusImage> draw(const IconDrawing& drawing) override {
        ++drawCount;
        return std::make_shared<Image>(drawing);
    }
    void setImage(std::shared_ptr<const StatusImage> image) override {
        shown.push_back(static_cast<const Image&>(*image).drawing);
    }
    void setMenu(const StatusMenu& m) override { menu = m; ++menusSet; }
    void setFirstItemTitle(const std::string& title) override { menu.front().title = title; }
    void setAppearanceChangedHandler(std::function<void()> handler) override { appearanceChanged = std::move(handler); }

    // Name of the image shown last ("wave 3"), empty before any.
    std::string current() const { return shown.empty() ? std::string() : shown.back().name; }
    const IconDrawing& currentDrawing() const { return shown.back(); }

    std::vector<IconDrawing> shown;
    int drawCount = 0;
    StatusMenu menu;
    int menusSet = 0;
    std::function<void()> appearanceChanged;
};

}  // namespace parlo::test

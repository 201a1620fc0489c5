#pragma once

#include "menubar/StatusImage.h"

#include <QIcon>
#include <QImage>

namespace parlo {

// A status icon drawn by QtIconPainter, with the icon the tray shows made from it. Create and use
// on the main thread (QIcon holds a pixmap).
class QtStatusImage : public StatusImage {
public:
    explicit QtStatusImage(QImage image);
    // Shown as `icon` (a theme's icon), with `image` as what was drawn.
    QtStatusImage(QImage image, QIcon icon) : image_(std::move(image)), icon_(std::move(icon)) {}

    const QImage& image() const { return image_; }
    const QIcon& icon() const { return icon_; }

private:
    QImage image_;
    QIcon icon_;
};

}  // namespace parlo

/*
 * The tray icon is a pixmap converted from the drawn image.
 */
#include "QtStatusImage.h"

#include <QPixmap>

namespace parlo {

QtStatusImage::QtStatusImage(QImage image) : image_(std::move(image)), icon_(QPixmap::fromImage(image_)) {}

}  // namespace parlo

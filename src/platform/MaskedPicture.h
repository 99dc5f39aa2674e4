#pragma once

#include <QImage>
#include <QPixmap>

namespace platform {

// A picture made transparent through its mask (black where the picture
// shows, white where it does not), drawn at the top-left corner of a
// transparent image of the given size. A missing picture gives a transparent
// image; a missing mask leaves the picture opaque.
QImage maskedPicture(const QPixmap* picture, const QPixmap* mask, const QSize& size);

} // namespace platform

#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

namespace platform {

// A picture made transparent through its mask (black where the picture
// shows, white where it does not), drawn at the top-left corner of a
// transparent image of the given size. A missing picture gives a transparent
// image; a missing mask leaves the picture opaque.
QImage maskedPicture(const QPixmap* picture, const QPixmap* mask, const QSize& size);

// The picture with a one-pixel outline of the given colour around what it
// shows, so that a dark glyph still reads on a dark panel (and a light one on
// a light panel). The outline takes the place of transparent pixels only.
QImage withOutline(const QImage& picture, const QColor& outline);

} // namespace platform

/*
 * Makes glyph pictures ready to show: maskedPicture draws a picture into a transparent image and
 * then scales each pixel's alpha by an inverted grey mask, and withOutline rings shown pixels with
 * a colour. withOutline reads an ARGB32 copy and writes a separate image, so each neighbour test
 * sees the unchanged source.
 */
#include "platform/MaskedPicture.h"

#include <QPainter>

namespace platform {

QImage maskedPicture(const QPixmap* picture, const QPixmap* mask, const QSize& size)
{
    // The result always has the requested size: a larger picture is clipped, and a smaller one
    // leaves the rest transparent.
    QImage result(size, QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    if (!picture || picture->isNull())
        return result;
    {
        QPainter painter(&result);
        painter.drawPixmap(0, 0, *picture);
    }
    if (!mask || mask->isNull())
        return result;
    // Converting to RGB32 makes qGray read the mask's colour alone; a grey of 128 gives coverage
    // 127, so alpha 255 becomes 127.
    const QImage maskImage = mask->toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            // Outside the mask nothing shows.
            const int coverage = (x < maskImage.width() && y < maskImage.height())
                ? 255 - qGray(maskImage.pixel(x, y)) : 0;
            const QRgb pixel = line[x];
            line[x] = qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel) * coverage / 255);
        }
    }
    return result;
}

QImage withOutline(const QImage& picture, const QColor& outline)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    const QRgb ring = outline.rgb();
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = source.pixel(x, y);
            // Alpha 128 or more counts as shown and is copied unchanged.
            if (qAlpha(pixel) >= 128) {
                result.setPixel(x, y, pixel);
                continue;
            }
            // A transparent pixel next to a shown one becomes the outline.
            int strongest = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx || dy) && nx >= 0 && ny >= 0 && nx < source.width() && ny < source.height())
                        strongest = qMax(strongest, qAlpha(source.pixel(nx, ny)));
                }
            // The outline takes the colour's rgb() with a fixed alpha of 200, whatever the
            // colour's own alpha.
            if (strongest >= 128)
                result.setPixel(x, y, qRgba(qRed(ring), qGreen(ring), qBlue(ring), 200));
            else
                result.setPixel(x, y, pixel);
        }
    }
    return result;
}

} // namespace platform

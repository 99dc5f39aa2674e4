#include "platform/MaskedPicture.h"

#include <QPainter>

namespace platform {

QImage maskedPicture(const QPixmap* picture, const QPixmap* mask, const QSize& size)
{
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

} // namespace platform

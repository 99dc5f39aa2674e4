// Draws the program's pictures into the folder given as the only argument
// (normally resources/pictures). Run it again after changing a drawing and
// commit the files it writes:
//   ninja -C build draw_pictures && build/bin/draw_pictures resources/pictures
// The files are PNG whatever their names say; the program reads them by content.
// Pictures whose white is made transparent at load are drawn on a transparent
// background without any pure white, so nothing inside them disappears.

#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// The shared palette. Each light, base and dark triple feeds the three stops of the glow gradient
// in lamp and badge.
const QColor kBlue(0x2f, 0x6d, 0xb5);
const QColor kBlueDark(0x1d, 0x46, 0x80);
const QColor kBlueLight(0x6f, 0xa6, 0xe6);
const QColor kPaper(0xf2, 0xf4, 0xf8);
const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kGreenLight(0x8c, 0xe8, 0x96);
const QColor kGreenDark(0x17, 0x62, 0x26);
const QColor kRed(0xd0, 0x43, 0x3a);
const QColor kRedLight(0xf2, 0x9a, 0x92);
const QColor kRedDark(0x7c, 0x1d, 0x17);
const QColor kGrey(0x86, 0x8d, 0x96);
const QColor kGreyDark(0x4a, 0x50, 0x57);
const QColor kInk(0x2b, 0x2f, 0x36);
const QColor kAmber(0xf0, 0xa8, 0x1c);
const QColor kGold(0xd9, 0xb4, 0x4a);

// Pixels that are never painted stay at alpha 0. maskOf turns those white, and they are the
// transparent background of every picture.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

using Draw = std::function<void(QPainter&)>;

// The painter must be ended before the image is converted. The converted image is straight ARGB32,
// which save writes and whose pixels maskOf and the white check read.
QImage paint(int w, int h, const Draw& draw)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A mask: black where the picture shows, white where it is transparent.
QImage maskOf(const QImage& picture)
{
    QImage mask(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Alpha maps inversely to grey: an opaque pixel (255) gives black 0, a transparent one
            // gives white 255, and alpha 128 gives grey 127.
            const int level = 255 - qAlpha(picture.pixel(x, y));
            mask.setPixel(x, y, qRgb(level, level, level));
        }
    }
    return mask;
}

// A status light: a lit glass bulb in a dark ring.
void lamp(QPainter& p, QRectF r, const QColor& light, const QColor& base, const QColor& dark)
{
    // The first ellipse is a soft shadow, shifted 1.5 down beneath the ring.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(r.translated(0, 1.5));
    QLinearGradient ring(r.topLeft(), r.bottomLeft());
    ring.setColorAt(0, QColor(0x9a, 0xa1, 0xaa));
    ring.setColorAt(1, QColor(0x3c, 0x41, 0x48));
    p.setBrush(ring);
    p.drawEllipse(r);
    // The bulb is inset 9% on each side. For the 56-wide lamps that is about 5 px, leaving a bulb
    // about 46 wide.
    const QRectF bulb = r.adjusted(r.width() * 0.09, r.height() * 0.09, -r.width() * 0.09, -r.height() * 0.09);
    // The glow's center sits up and to the left of the bulb's center, so the light seems to come
    // from the top left.
    QRadialGradient glow(bulb.center() + QPointF(-bulb.width() * 0.15, -bulb.height() * 0.2), bulb.width() * 0.7);
    glow.setColorAt(0, light);
    glow.setColorAt(0.55, base);
    glow.setColorAt(1, dark);
    p.setBrush(glow);
    p.drawEllipse(bulb);
    QLinearGradient shine(bulb.topLeft(), QPointF(bulb.left(), bulb.center().y()));
    // The shine uses 250 rather than 255 and fades to fully transparent halfway down the bulb.
    shine.setColorAt(0, QColor(250, 250, 250, 170));
    shine.setColorAt(1, QColor(250, 250, 250, 0));
    p.setBrush(shine);
    p.drawEllipse(QRectF(bulb.left() + bulb.width() * 0.2, bulb.top() + bulb.height() * 0.06,
                         bulb.width() * 0.6, bulb.height() * 0.42));
}

// An envelope: paper body and its flap lines.
void envelope(QPainter& p, QRectF r, const QColor& paper, const QColor& line, qreal width)
{
    p.setPen(QPen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(paper);
    p.drawRoundedRect(r, r.height() * 0.08, r.height() * 0.08);
    QPainterPath flap;
    // The flap ends are inset by the pen width, so their round caps stay inside the body's
    // outline.
    flap.moveTo(r.topLeft() + QPointF(width, width));
    // The flap's point sits at 58% of the body's height.
    flap.lineTo(QPointF(r.center().x(), r.top() + r.height() * 0.58));
    flap.lineTo(r.topRight() + QPointF(-width, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// The program's emblem: a blue tile with an envelope.
void emblem(QPainter& p, QRectF r, bool grey)
{
    // The corner radius is 20% of the width, and the shadow sits 2.5% of the height lower.
    const qreal radius = r.width() * 0.2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawRoundedRect(r.translated(0, r.height() * 0.025), radius, radius);
    QLinearGradient tile(r.topLeft(), r.bottomLeft());
    tile.setColorAt(0, grey ? QColor(0xa9, 0xae, 0xb5) : kBlueLight);
    tile.setColorAt(1, grey ? kGreyDark : kBlueDark);
    p.setBrush(tile);
    p.drawRoundedRect(r, radius, radius);
    const QRectF paper(r.left() + r.width() * 0.18, r.top() + r.height() * 0.28,
                       r.width() * 0.64, r.height() * 0.44);
    // The line width is 3.5% of the tile's width with a floor of 1: about 3.9 on the 112 tile and
    // about 2 on the 56 tile.
    envelope(p, paper, kPaper, grey ? kGreyDark : kBlueDark, qMax(1.0, r.width() * 0.035));
}

void badge(QPainter& p, QRectF r, const QColor& light, const QColor& base, const QColor& dark)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    p.drawEllipse(r.adjusted(-r.width() * 0.08, -r.height() * 0.08, r.width() * 0.08, r.height() * 0.08));
    lamp(p, r, light, base, dark);
}

// A payment card: rounded body, chip and a band of number marks.
void card(QPainter& p, QRectF r, const QColor& top, const QColor& bottom)
{
    const qreal radius = r.height() * 0.14;
    QLinearGradient body(r.topLeft(), r.bottomRight());
    body.setColorAt(0, top);
    body.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), 1));
    p.setBrush(body);
    // Insetting by half a pixel puts the 1-px pen on pixel centers, so the border stays sharp and
    // inside the image.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    const QRectF chip(r.left() + r.width() * 0.12, r.top() + r.height() * 0.3, r.width() * 0.2, r.height() * 0.24);
    p.drawRoundedRect(chip, 1, 1);
    p.setBrush(QColor(245, 245, 245, 200));
    const qreal y = r.top() + r.height() * 0.68;
    // The number marks are 8% of the height but never under 1.5 px, so they survive on the small
    // cards.
    const qreal h = qMax(1.5, r.height() * 0.08);
    // Four marks start at 12%, 32%, 52% and 72% of the width and are each 15% wide, so the last
    // one ends at 87%.
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(r.left() + r.width() * (0.12 + i * 0.2), y, r.width() * 0.15, h));
}

// When whiteIsTransparent is set, the first opaque pure-white pixel (0xffffffff in ARGB32) stops
// the save before anything is written. The file is always written as PNG, whatever its extension.
bool save(const QDir& dir, const char* name, const QImage& image, bool whiteIsTransparent)
{
    if (whiteIsTransparent) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == 0xffffffffu) {
                    std::fprintf(stderr, "%s: pure white at %d,%d would turn transparent\n", name, x, y);
                    return false;
                }
    }
    const QString path = dir.filePath(QLatin1String(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%-30s %dx%d\n", name, image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is set before QGuiApplication exists, so the tool runs with no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit status 2 means wrong usage; status 1 means a folder or picture failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the folder and any missing parents.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Each result is ANDed in, so every picture is still tried after a failure and the exit status
    // reports any failure at all.
    bool ok = true;

    // Status lights for the 80x80 well of the main window.
    ok &= save(dir, "StatoON.pct", paint(64, 64, [](QPainter& p) {
        lamp(p, QRectF(4, 3, 56, 56), kGreenLight, kGreen, kGreenDark);
    }), false);
    ok &= save(dir, "StatoOFF.pct", paint(64, 64, [](QPainter& p) {
        lamp(p, QRectF(4, 3, 56, 56), kRedLight, kRed, kRedDark);
    }), false);

    // Dock tiles and their masks.
    const QImage dockOn = paint(128, 128, [](QPainter& p) {
        emblem(p, QRectF(8, 8, 112, 112), false);
        badge(p, QRectF(84, 84, 36, 36), kGreenLight, kGreen, kGreenDark);
    });
    const QImage dockOff = paint(128, 128, [](QPainter& p) {
        emblem(p, QRectF(8, 8, 112, 112), true);
        badge(p, QRectF(84, 84, 36, 36), kRedLight, kRed, kRedDark);
    });
    // Each dock tile is saved next to a mask made from its own alpha.
    ok &= save(dir, "DockON.pict", dockOn, false);
    ok &= save(dir, "DockONMask.pict", maskOf(dockOn), false);
    ok &= save(dir, "DockOFF.pict", dockOff, false);
    ok &= save(dir, "DockOFFMask.pict", maskOf(dockOff), false);

    // Status-bar item: a small dark envelope with a state dot, and masks.
    auto statusItem = [](bool on) {
        return paint(22, 22, [on](QPainter& p) {
            // The envelope's paper is fully transparent, so only its ink lines show.
            envelope(p, QRectF(2.5, 5.5, 15, 11), QColor(0, 0, 0, 0), kInk, 1.4);
            // Clear a ring round the dot so the envelope's edge does not run through it.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(QRectF(12, 11, 10, 10));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setPen(QPen(kInk, 1.2));
            // When off, the dot is left as a hollow ink ring.
            p.setBrush(on ? kGreen : QColor(0, 0, 0, 0));
            p.drawEllipse(QRectF(13.5, 12.5, 7, 7));
        });
    };
    const QImage itemOn = statusItem(true);
    const QImage itemOff = statusItem(false);
    ok &= save(dir, "statusitem_image_on.tif", itemOn, false);
    ok &= save(dir, "statusitem_image_on_mask.tif", maskOf(itemOn), false);
    ok &= save(dir, "statusitem_image_off.tif", itemOff, false);
    ok &= save(dir, "statusitem_image_off_mask.tif", maskOf(itemOff), false);

    // Backdrops of the about box, the donation reminder and the update dialog.
    ok &= save(dir, "ImmagineAboutBox.pct", paint(64, 64, [](QPainter& p) {
        emblem(p, QRectF(4, 4, 56, 56), false);
    }), true);
    // The badge spans 34 to 62 and overlaps the emblem's bottom-right corner.
    ok &= save(dir, "UpdateCheck.pct", paint(64, 64, [](QPainter& p) {
        emblem(p, QRectF(4, 4, 56, 56), false);
        // Two arrows chasing each other round a badge: "look for news".
        const QRectF b(34, 34, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(kPaper);
        p.drawEllipse(b);
        p.setBrush(kGreen);
        p.drawEllipse(b.adjusted(2, 2, -2, -2));
        // The arc circle is 14 wide, so rr is 7.
        const QRectF arc = b.adjusted(7, 7, -7, -7);
        p.setPen(QPen(kPaper, 2.4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. The arcs run from 20° to 160° and from 200° to
        // 340°, leaving 40° gaps at the left and right for the arrowheads.
        p.drawArc(arc, 20 * 16, 140 * 16);
        p.drawArc(arc, 200 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kPaper);
        const QPointF c = arc.center();
        const qreal rr = arc.width() / 2;
        // The left head points down and the right head points up, so both continue the arcs
        // counterclockwise.
        p.drawPolygon(QPolygonF({c + QPointF(-rr - 3.2, -1), c + QPointF(-rr + 3.2, -1), c + QPointF(-rr, 3.5)}));
        p.drawPolygon(QPolygonF({c + QPointF(rr - 3.2, 1), c + QPointF(rr + 3.2, 1), c + QPointF(rr, -3.5)}));
    }), true);

    // Small icons.
    ok &= save(dir, "alert.gif", paint(16, 16, [](QPainter& p) {
        QPainterPath t;
        t.moveTo(8, 1.2);
        t.lineTo(15.2, 14.6);
        t.lineTo(0.8, 14.6);
        t.closeSubpath();
        p.setPen(QPen(QColor(0xa8, 0x6d, 0x05), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kAmber);
        p.drawPath(t);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // The bar and dot of the exclamation mark are drawn in ink over the amber triangle.
        p.drawRoundedRect(QRectF(7.1, 5, 1.8, 5.4), 0.9, 0.9);
        p.drawEllipse(QRectF(7, 11.3, 2, 2));
    }), true);
    // The tick is stroked twice, dark and wide first and then green and narrower, so it gets a
    // dark outline.
    ok &= save(dir, "spunta.pct", paint(16, 16, [](QPainter& p) {
        QPainterPath tick;
        tick.moveTo(2.5, 8.5);
        tick.lineTo(6.3, 12.2);
        tick.lineTo(13.5, 3.5);
        p.setPen(QPen(kGreenDark, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
        p.setPen(QPen(kGreen, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }), true);
    ok &= save(dir, "lente.pct", paint(16, 16, [](QPainter& p) {
        // The handle is drawn first, so the glass covers its inner end.
        p.setPen(QPen(kGreyDark, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.8, 9.8), QPointF(14, 14));
        p.setPen(QPen(kInk, 1.6));
        p.setBrush(QColor(0xcf, 0xe3, 0xf7));
        p.drawEllipse(QRectF(1.8, 1.8, 9.4, 9.4));
    }), true);
    ok &= save(dir, "elimina.pct", paint(16, 16, [](QPainter& p) {
        // A waste bin.
        p.setPen(QPen(kGreyDark, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xd5, 0xd9, 0xde));
        QPainterPath bin;
        bin.moveTo(3.5, 4.5);
        bin.lineTo(12.5, 4.5);
        bin.lineTo(11.5, 14.5);
        bin.lineTo(4.5, 14.5);
        bin.closeSubpath();
        p.drawPath(bin);
        p.drawLine(QPointF(6.5, 7), QPointF(6.8, 12.5));
        p.drawLine(QPointF(9.5, 7), QPointF(9.2, 12.5));
        p.setBrush(kRed);
        p.setPen(QPen(kRedDark, 1));
        // The lid and its handle are drawn last, on top of the bin's rim.
        p.drawRoundedRect(QRectF(2, 2.2, 12, 2.2), 1, 1);
        p.drawRect(QRectF(6.5, 0.8, 3, 1.4));
    }), true);
    ok &= save(dir, "icona_sitoweb.gif", paint(16, 16, [](QPainter& p) {
        // A globe.
        const QRectF g(1.5, 1.5, 13, 13);
        QRadialGradient sea(QPointF(6, 5.5), 10);
        sea.setColorAt(0, kBlueLight);
        sea.setColorAt(1, kBlue);
        p.setPen(QPen(kBlueDark, 1));
        p.setBrush(sea);
        p.drawEllipse(g);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kPaper, 0.9));
        // An ellipse and four lines mark the meridians and parallels.
        p.drawEllipse(QRectF(5.2, 1.8, 5.6, 12.4));
        p.drawLine(QPointF(8, 1.8), QPointF(8, 14.2));
        p.drawLine(QPointF(1.8, 8), QPointF(14.2, 8));
        p.drawLine(QPointF(3, 4.8), QPointF(13, 4.8));
        p.drawLine(QPointF(3, 11.2), QPointF(13, 11.2));
    }), true);

    // Our own neutral payment marks for the donation reminder.
    ok &= save(dir, "logo_ccVisa.gif", paint(37, 24, [](QPainter& p) {
        // The three cards share one layout and differ only in gradient colors.
        card(p, QRectF(0, 0, 37, 24), QColor(0x3d, 0x7f, 0xd1), QColor(0x1b, 0x3f, 0x7a));
    }), false);
    ok &= save(dir, "logo_ccMC.gif", paint(37, 24, [](QPainter& p) {
        card(p, QRectF(0, 0, 37, 24), QColor(0xf0, 0x8a, 0x3c), QColor(0xb2, 0x3a, 0x1e));
    }), false);
    ok &= save(dir, "logo_ccElectron.gif", paint(37, 24, [](QPainter& p) {
        card(p, QRectF(0, 0, 37, 24), QColor(0x3f, 0xb8, 0xa8), QColor(0x17, 0x6b, 0x63));
    }), false);
    ok &= save(dir, "logo_paypal.gif", paint(64, 32, [](QPainter& p) {
        // A wallet with a coin: "pay online".
        p.setPen(Qt::NoPen);
        QLinearGradient leather(QPointF(0, 4), QPointF(0, 30));
        leather.setColorAt(0, kBlue);
        leather.setColorAt(1, kBlueDark);
        p.setBrush(kBlueDark.darker(120));
        // The darker flap is drawn first, so the wallet body covers its lower part.
        p.drawRoundedRect(QRectF(8, 3, 40, 12), 4, 4);
        p.setBrush(leather);
        p.drawRoundedRect(QRectF(6, 7, 44, 23), 5, 5);
        p.setBrush(kBlueLight);
        p.drawRoundedRect(QRectF(36, 13, 16, 11), 3, 3);
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(41, 16.5, 4, 4));
        QRadialGradient coin(QPointF(52, 8), 10);
        coin.setColorAt(0, QColor(0xf7, 0xdc, 0x7a));
        coin.setColorAt(1, QColor(0xc8, 0x94, 0x1c));
        p.setPen(QPen(QColor(0x9a, 0x6e, 0x0c), 1));
        p.setBrush(coin);
        p.drawEllipse(QRectF(47, 2, 14, 14));
        p.setPen(QPen(QColor(0x9a, 0x6e, 0x0c), 1.2));
        p.drawEllipse(QRectF(50.5, 5.5, 7, 7));
    }), false);
    // The three cards are 22 wide with 2-px gaps (at x 1, 25 and 49) and reuse the colors of the
    // single card logos.
    ok &= save(dir, "donate_cards.png", paint(72, 33, [](QPainter& p) {
        card(p, QRectF(1, 7, 22, 15), QColor(0x3d, 0x7f, 0xd1), QColor(0x1b, 0x3f, 0x7a));
        card(p, QRectF(25, 7, 22, 15), QColor(0xf0, 0x8a, 0x3c), QColor(0xb2, 0x3a, 0x1e));
        card(p, QRectF(49, 7, 22, 15), QColor(0x3f, 0xb8, 0xa8), QColor(0x17, 0x6b, 0x63));
    }), false);

    // The exit status is 1 if any save failed.
    return ok ? 0 : 1;
}

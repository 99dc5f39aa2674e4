/*
 * Loads the program's pictures lazily, one table slot per picture. Each accessor maps to an index;
 * picture() reads the file from Pictures::folder() on first use, optionally clears pure white, and
 * caches the QPixmap in the slot for later calls. A failed read is not cached, and
 * resetCacheForTests() deletes and clears every slot.
 */
#include "ui/common/Pictures.h"

#include "core/Paths.h"

#include <QImage>
#include <QImageReader>

namespace {

// Describes one picture: its file name under the pictures folder, whether white becomes
// transparent, and the cached pixmap, which stays null until a read succeeds.
struct Slot {
    const char* file;
    bool whiteIsTransparent;
    QPixmap* picture = nullptr;
};

// The order here must match Index below, because picture() indexes this array directly with an
// Index value.
Slot slots_[] = {
    {"StatoOFF.pct", false},
    {"StatoON.pct", false},
    {"DockON.pict", false},
    {"DockONMask.pict", false},
    {"DockOFF.pict", false},
    {"DockOFFMask.pict", false},
    {"UpdateCheck.pct", true},
    {"ImmagineAboutBox.pct", true},
    {"alert.gif", true},
    {"spunta.pct", true},
    {"lente.pct", true},
    {"elimina.pct", true},
    {"logo_paypal.gif", false},
    {"logo_ccElectron.gif", false},
    {"logo_ccVisa.gif", false},
    {"logo_ccMC.gif", false},
    {"icona_sitoweb.gif", true},
    {"statusitem_image_on_mask.tif", false},
    {"statusitem_image_off_mask.tif", false},
    {"statusitem_image_on.tif", false},
    {"statusitem_image_off.tif", false},
    {"donate_cards.png", false},
};

enum Index {
    iStatoOFF, iStatoON, iDockOn, iDockOnMask, iDockOFF, iDockOFFMask, iUpdateCheck,
    iImmagineAboutBox, ialert, ispunta, ilente, ielimina, ilogopaypal, ilogoccElectron,
    ilogoccVisa, ilogoccMC, iiconasitoweb, istatusitem_image_on_mask,
    istatusitem_image_off_mask, istatusitem_image_on, istatusitem_image_off, idonate_cards,
};

// Converting to ARGB32 first gives one QRgb per pixel, with an alpha channel to write into. Only
// fully opaque pure white (0xffffffff) is replaced, by 0, which is transparent black; near-white
// pixels are left as they are.
void makeWhiteTransparent(QImage& image)
{
    image.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == 0xffffffffu)
                line[x] = 0;
        }
    }
}

const QPixmap* picture(Index index)
{
    Slot& slot = slots_[index];
    if (slot.picture)
        return slot.picture;

    QImageReader reader(Pictures::folder() + QLatin1Char('/') + QLatin1String(slot.file));
    // The names keep their historic extensions (.pct, .gif, .tif) whatever
    // the files hold, so the format is told by the content.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;   // missing or unreadable: try again next time
    if (slot.whiteIsTransparent)
        makeWhiteTransparent(image);
    // The pixmap is heap-allocated and owned by the slot, so the returned pointer stays valid
    // until resetCacheForTests().
    slot.picture = new QPixmap(QPixmap::fromImage(image));
    return slot.picture;
}

} // namespace

namespace Pictures {

const QPixmap* StatoOFF() { return picture(iStatoOFF); }
const QPixmap* StatoON() { return picture(iStatoON); }
const QPixmap* DockOn() { return picture(iDockOn); }
const QPixmap* DockOnMask() { return picture(iDockOnMask); }
const QPixmap* DockOFF() { return picture(iDockOFF); }
const QPixmap* DockOFFMask() { return picture(iDockOFFMask); }
const QPixmap* UpdateCheck() { return picture(iUpdateCheck); }
const QPixmap* ImmagineAboutBox() { return picture(iImmagineAboutBox); }
const QPixmap* alert() { return picture(ialert); }
const QPixmap* spunta() { return picture(ispunta); }
const QPixmap* lente() { return picture(ilente); }
const QPixmap* elimina() { return picture(ielimina); }
const QPixmap* logopaypal() { return picture(ilogopaypal); }
const QPixmap* logoccElectron() { return picture(ilogoccElectron); }
const QPixmap* logoccVisa() { return picture(ilogoccVisa); }
const QPixmap* logoccMC() { return picture(ilogoccMC); }
const QPixmap* iconasitoweb() { return picture(iiconasitoweb); }
const QPixmap* statusitem_image_on_mask() { return picture(istatusitem_image_on_mask); }
const QPixmap* statusitem_image_off_mask() { return picture(istatusitem_image_off_mask); }
const QPixmap* statusitem_image_on() { return picture(istatusitem_image_on); }
const QPixmap* statusitem_image_off() { return picture(istatusitem_image_off); }
const QPixmap* donate_cards() { return picture(idonate_cards); }

QString folder()
{
    return Paths::resourcesDir() + QStringLiteral("/pictures");
}

// Deleting a null pointer does nothing, so slots that were never loaded are simply reset.
void resetCacheForTests()
{
    for (Slot& slot : slots_) {
        delete slot.picture;
        slot.picture = nullptr;
    }
}

} // namespace Pictures

#pragma once

#include <QPixmap>

// The program's named pictures, read from resources/pictures/ at their first
// successful use and kept for the program's life. Each accessor returns the
// same object at every call, or nullptr while its file is missing or
// unreadable (it is looked for again at the next call).
//
// The pictures marked "white is transparent" below come back with their pure
// white pixels made fully transparent; the others as the file gives them.
// Masks are black where their picture shows and white where it does not.
namespace Pictures {

const QPixmap* StatoOFF();                  // StatoOFF.pct, service stopped
const QPixmap* StatoON();                   // StatoON.pct, service running
const QPixmap* DockOn();                    // DockON.pict, 128x128
const QPixmap* DockOnMask();                // DockONMask.pict, 128x128
const QPixmap* DockOFF();                   // DockOFF.pict, 128x128
const QPixmap* DockOFFMask();               // DockOFFMask.pict, 128x128
const QPixmap* UpdateCheck();               // UpdateCheck.pct, white is transparent
const QPixmap* ImmagineAboutBox();          // ImmagineAboutBox.pct, white is transparent
const QPixmap* alert();                     // alert.gif, white is transparent
const QPixmap* spunta();                    // spunta.pct, white is transparent
const QPixmap* lente();                     // lente.pct, white is transparent
const QPixmap* elimina();                   // elimina.pct, white is transparent
const QPixmap* logopaypal();                // logo_paypal.gif
const QPixmap* logoccElectron();            // logo_ccElectron.gif
const QPixmap* logoccVisa();                // logo_ccVisa.gif
const QPixmap* logoccMC();                  // logo_ccMC.gif
const QPixmap* iconasitoweb();              // icona_sitoweb.gif, white is transparent
const QPixmap* statusitem_image_on_mask();  // statusitem_image_on_mask.tif, 22x22
const QPixmap* statusitem_image_off_mask(); // statusitem_image_off_mask.tif, 22x22
const QPixmap* statusitem_image_on();       // statusitem_image_on.tif, 22x22
const QPixmap* statusitem_image_off();      // statusitem_image_off.tif, 22x22
const QPixmap* donate_cards();              // donate_cards.png

// Folder the pictures are read from: Paths::resourcesDir() + "/pictures".
QString folder();

// Forgets every loaded picture; the pointers handed out before become invalid.
void resetCacheForTests();

} // namespace Pictures

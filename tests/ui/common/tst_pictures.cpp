/*
 * Checks the Pictures accessors, each of which returns a pointer to a pixmap read from a pictures
 * folder under the executable directory. Every test starts and ends with an emptied cache, and
 * cleanup clears the executable directory again. Some tests read the shipped pictures; others give
 * Paths a temporary root of their own and write fixture files into it. Together they show that a
 * pixmap is read once and then kept, that a missing or unreadable file gives null and is tried
 * again on the next call, and that white becomes transparent only for the names marked so.
 */
#include "TempHome.h"

#include "core/Paths.h"
#include "ui/common/Pictures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using Accessor = const QPixmap* (*)();
// Lets a plain function pointer travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(Accessor)

namespace {

// One row per accessor: the row's tag, the file name it reads, whether its white turns
// transparent, and the size of the shipped picture.
struct Known {
    const char* name;
    Accessor get;
    const char* file;
    bool whiteIsTransparent;
    QSize size;
};

// Both data functions build their rows from this table, so an accessor added here is checked for
// loading and for transparency alike.
const Known kPictures[] = {
    {"StatoOFF", Pictures::StatoOFF, "StatoOFF.pct", false, {64, 64}},
    {"StatoON", Pictures::StatoON, "StatoON.pct", false, {64, 64}},
    {"DockOn", Pictures::DockOn, "DockON.pict", false, {128, 128}},
    {"DockOnMask", Pictures::DockOnMask, "DockONMask.pict", false, {128, 128}},
    {"DockOFF", Pictures::DockOFF, "DockOFF.pict", false, {128, 128}},
    {"DockOFFMask", Pictures::DockOFFMask, "DockOFFMask.pict", false, {128, 128}},
    {"UpdateCheck", Pictures::UpdateCheck, "UpdateCheck.pct", true, {64, 64}},
    {"ImmagineAboutBox", Pictures::ImmagineAboutBox, "ImmagineAboutBox.pct", true, {64, 64}},
    {"alert", Pictures::alert, "alert.gif", true, {16, 16}},
    {"spunta", Pictures::spunta, "spunta.pct", true, {16, 16}},
    {"lente", Pictures::lente, "lente.pct", true, {16, 16}},
    {"elimina", Pictures::elimina, "elimina.pct", true, {16, 16}},
    {"logopaypal", Pictures::logopaypal, "logo_paypal.gif", false, {64, 32}},
    {"logoccElectron", Pictures::logoccElectron, "logo_ccElectron.gif", false, {37, 24}},
    {"logoccVisa", Pictures::logoccVisa, "logo_ccVisa.gif", false, {37, 24}},
    {"logoccMC", Pictures::logoccMC, "logo_ccMC.gif", false, {37, 24}},
    {"iconasitoweb", Pictures::iconasitoweb, "icona_sitoweb.gif", true, {16, 16}},
    {"statusitem_image_on_mask", Pictures::statusitem_image_on_mask, "statusitem_image_on_mask.tif", false, {22, 22}},
    {"statusitem_image_off_mask", Pictures::statusitem_image_off_mask, "statusitem_image_off_mask.tif", false, {22, 22}},
    {"statusitem_image_on", Pictures::statusitem_image_on, "statusitem_image_on.tif", false, {22, 22}},
    {"statusitem_image_off", Pictures::statusitem_image_off, "statusitem_image_off.tif", false, {22, 22}},
    {"donate_cards", Pictures::donate_cards, "donate_cards.png", false, {72, 33}},
};

// White all round, a red square in the middle.
QImage whiteFixture()
{
    // RGB32 has no alpha channel, so any transparency seen later comes from Pictures. The loops
    // set x and y from 3 to 4, a 2×2 red square, so (0,0) is white and (3,3) is red.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 3; y < 5; ++y)
        for (int x = 3; x < 5; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private:
    static void addRows()
    {
        QTest::addColumn<Accessor>("get");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("whiteIsTransparent");
        QTest::addColumn<QSize>("size");
        for (const Known& k : kPictures)
            QTest::newRow(k.name) << k.get << QString::fromLatin1(k.file) << k.whiteIsTransparent << k.size;
    }

    // A resources folder of the test's own: <root>/resources/pictures.
    static QString useOwnResources(const QTemporaryDir& root)
    {
        // Paths then resolves resources against root; cleanup sets the directory back to an empty
        // string.
        const QString folder = root.path() + QStringLiteral("/resources/pictures");
        QDir().mkpath(folder);
        Paths::setExecutableDir(root.path());
        return folder;
    }

private slots:
    // Without the reset, a pixmap cached by an earlier row or test would answer in place of this
    // test's files.
    void init() { Pictures::resetCacheForTests(); }
    void cleanup()
    {
        Pictures::resetCacheForTests();
        Paths::setExecutableDir(QString());
    }

    void shippedPicturesLoad_data() { addRows(); }
    void shippedPicturesLoad()
    {
        QFETCH(Accessor, get);
        QFETCH(QSize, size);
        TempHome home;
        const QPixmap* picture = get();
        QVERIFY(picture);
        QCOMPARE(picture->size(), size);
    }

    // Each mask is black where its picture shows and white where it does not.
    void masksMatchTheirPictures_data()
    {
        QTest::addColumn<Accessor>("picture");
        QTest::addColumn<Accessor>("mask");
        QTest::newRow("dock on") << Accessor(Pictures::DockOn) << Accessor(Pictures::DockOnMask);
        QTest::newRow("dock off") << Accessor(Pictures::DockOFF) << Accessor(Pictures::DockOFFMask);
        QTest::newRow("status on") << Accessor(Pictures::statusitem_image_on) << Accessor(Pictures::statusitem_image_on_mask);
        QTest::newRow("status off") << Accessor(Pictures::statusitem_image_off) << Accessor(Pictures::statusitem_image_off_mask);
    }
    void masksMatchTheirPictures()
    {
        QFETCH(Accessor, picture);
        QFETCH(Accessor, mask);
        TempHome home;
        // Both are converted to ARGB32 so that pixel() carries an alpha value to compare.
        const QImage p = picture()->toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage m = mask()->toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(m.size(), p.size());
        int shown = 0;
        for (int y = 0; y < p.height(); ++y) {
            for (int x = 0; x < p.width(); ++x) {
                const QRgb mp = m.pixel(x, y);
                QCOMPARE(qAlpha(mp), 255);
                // The mask's grey must mirror the picture's alpha: alpha 255 needs grey 0 (black),
                // alpha 0 needs grey 255 (white), and alpha 128 needs grey 127.
                QCOMPARE(qGray(mp), 255 - qAlpha(p.pixel(x, y)));
                shown += qAlpha(p.pixel(x, y)) == 255;
            }
        }
        // Stops a fully transparent picture with an all-white mask from passing.
        QVERIFY(shown > 0);
    }

    void loadedOnceAndKept()
    {
        QTemporaryDir root;
        const QString folder = useOwnResources(root);
        // Written in PNG format under the .pct name: the test expects it to be read by its
        // content, whatever the extension.
        QVERIFY(whiteFixture().save(folder + QStringLiteral("/lente.pct"), "PNG"));

        const QPixmap* first = Pictures::lente();
        QVERIFY(first);
        QVERIFY(QFile::remove(folder + QStringLiteral("/lente.pct")));
        // The same pointer after the file is gone shows the pixmap was not read again.
        QCOMPARE(Pictures::lente(), first);   // not read again
        QCOMPARE(Pictures::lente()->size(), QSize(8, 8));
    }

    void retriedWhileMissing()
    {
        QTemporaryDir root;
        const QString folder = useOwnResources(root);
        QVERIFY(!Pictures::StatoON());
        QVERIFY(!Pictures::StatoON());

        QFile garbage(folder + QStringLiteral("/StatoON.pct"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a picture");
        garbage.close();
        QVERIFY(!Pictures::StatoON());   // unreadable counts as missing

        QVERIFY(QFile::remove(garbage.fileName()));
        QVERIFY(whiteFixture().save(folder + QStringLiteral("/StatoON.pct"), "PNG"));
        const QPixmap* loaded = Pictures::StatoON();
        QVERIFY(loaded);
        QCOMPARE(Pictures::StatoON(), loaded);
    }

    void noResourcesFolder()
    {
        // useOwnResources is not called, so the pictures folder never exists.
        QTemporaryDir root;   // no resources/ at all
        Paths::setExecutableDir(root.path());
        QVERIFY(!Pictures::alert());
        QVERIFY(!Pictures::donate_cards());
    }

    // The same white picture under every name: only the marked ones lose their white.
    void whiteTurnsTransparentWhereMarked_data() { addRows(); }
    void whiteTurnsTransparentWhereMarked()
    {
        QFETCH(Accessor, get);
        QFETCH(QString, file);
        QFETCH(bool, whiteIsTransparent);
        QTemporaryDir root;
        const QString folder = useOwnResources(root);
        QVERIFY(whiteFixture().save(folder + QLatin1Char('/') + file, "PNG"));

        const QPixmap* picture = get();
        QVERIFY(picture);
        const QImage image = picture->toImage().convertToFormat(QImage::Format_ARGB32);
        // Marked names must give QRgb(0), fully transparent; the red centre must stay in every
        // case.
        QCOMPARE(image.pixel(0, 0), whiteIsTransparent ? QRgb(0) : qRgb(255, 255, 255));
        QCOMPARE(image.pixel(3, 3), qRgb(255, 0, 0));
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"

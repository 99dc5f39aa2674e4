/*
 * Table tests of static helpers: AppBase's version comparison in three- and four-level form,
 * GD_Updater's lookup of a key in "key: value" metadata text, and AppBase's conversion of
 * colon-separated Mac paths to shell-escaped Unix paths. Each _data slot builds the rows, and the
 * slot of the same name fetches them and compares the result. macToUnixPath sets the boot volume
 * name before converting and clears it afterwards, because the conversion reads that shared
 * setting.
 */
#include "core/AppBase.h"
#include "update/GD_Updater.h"

#include <QtTest>

class TestVersions : public QObject
{
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("newer3");
        QTest::addColumn<bool>("newer4");
        // three is the expected answer of CheckNewVersion_3Level, four that of
        // CheckNewVersion_4Level. The rows show where the two differ: a "-N" suffix counts only at
        // four levels ("0.2.9" vs "0.2.9-1" is newer only there), while "-0", non-numeric suffixes
        // and a fourth dotted level never count. Leading zeros are read as numbers ("00.02.010" is
        // 0.2.10), missing levels equal zero ("1.0" equals "1.0.0"), an empty current is older
        // than anything, and a word before the current version is skipped.
        const struct {
            const char* current;
            const char* candidate;
            bool three;
            bool four;
        } rows[] = {
            {"0.2.9", "0.2.10", true, true},     {"0.2.10", "0.2.9", false, false},
            {"0.2.9", "0.2.9", false, false},    {"1.0", "1.0.0", false, false},
            {"1.0.0", "1.0", false, false},      {"0.2.9", "0.3", true, true},
            {"0.3", "0.2.9", false, false},      {"1.9.9", "2", true, true},
            {"2", "1.9.9", false, false},        {"0.2.9", "0.2.9.1", false, false},
            {"0.2.9", "00.02.010", true, true},  {"", "0.0.1", true, true},
            {"0.2.9", "", false, false},         {"0.2.9", "x.y.z", false, false},
            {"0.2.9", "0.2.9rc2", false, false}, {"0.2.9-1", "0.2.9", false, false},
            {"0.2.9", "0.2.9-1", false, true},   {"0.2.9", "0.2.9-0", false, false},
            {"0.2.9-1", "0.2.9-2", false, true}, {"0.2.9-1-3", "0.2.9-2", false, true},
            {"0.2.9-2", "0.2.10", true, true},   {"0.2.10", "0.2.9-5", false, false},
            {"1.0.0", "0.9.9-9", false, false},  {"0.2.9-rc1", "0.2.9", false, false},
            {"0.2.9", "0.2.9-rc2", false, false}, {"0.2-1", "0.2.0-1", false, false},
            {"name 0.2.9", "0.2.9", false, false}, {"name 0.2.9", "0.3.0", true, true},
            {"name 0.2.9", "1.0.0", true, true},
            // beyond the 32-bit range a level saturates instead of wrapping
            {"0.2.9", "0.2.99999999999", true, true},
        };
        // Each row is named "current vs candidate", so a failure reports the pair.
        for (const auto& row : rows)
            QTest::newRow(QByteArray(row.current).append(" vs ").append(row.candidate).constData())
                << QString::fromLatin1(row.current) << QString::fromLatin1(row.candidate) << row.three << row.four;
    }

    void compare()
    {
        QFETCH(QString, current);
        QFETCH(QString, candidate);
        QFETCH(bool, newer3);
        QFETCH(bool, newer4);
        // Both comparisons run on the same pair, so one row pins down both behaviours.
        QCOMPARE(AppBase::CheckNewVersion_3Level(current, candidate), newer3);
        QCOMPARE(AppBase::CheckNewVersion_4Level(current, candidate), newer4);
    }

    void metaDataValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The key must start a line and be followed at once by a colon. The value is trimmed, the
        // first match wins, and a key that is absent yields an empty string.
        QTest::newRow("first line") << "module_name: foo\nversion: 1" << "module_name" << "foo";
        QTest::newRow("last line without line end") << "a: 1\nversion:  2.0 " << "version" << "2.0";
        QTest::newRow("first of two") << "k: one\nk: two" << "k" << "one";
        QTest::newRow("prefix does not count") << "local_version: 1\nversion: 2" << "version" << "2";
        QTest::newRow("only prefixed line") << "local_version: 1" << "version" << "";
        // A blank between the key and the colon means the key does not match.
        QTest::newRow("blank before colon") << "version : 2" << "version" << "";
        QTest::newRow("colon in value") << "url: http://x:80/a" << "url" << "http://x:80/a";
        QTest::newRow("empty value") << "k:   \nz: 1" << "k" << "";
        QTest::newRow("missing") << "a: 1" << "b" << "";
        // The value may follow the colon with no blank at all.
        QTest::newRow("sw_vers without tabs") << "ProductName:Mac OS X\nProductVersion:10.3.9\nBuildVersion:7W98"
                                              << "ProductVersion" << "10.3.9";
    }

    void metaDataValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(GD_Updater::GetModuleMetaDataValue(text, key), value);
    }

    void macToUnixPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("unix");
        // Colons become slashes and shell-special characters (blank, parentheses, ampersand,
        // quote, dollar, backslash) get a backslash. A slash inside a Mac name becomes an escaped
        // colon.
        QTest::newRow("file") << "Macintosh HD:Users:me:Documents:my file.txt" << "/Users/me/Documents/my\\ file.txt";
        QTest::newRow("folder") << "Macintosh HD:Users:me:Library:Application Support:Tolvane:"
                                << "/Users/me/Library/Application\\ Support/Tolvane/";
        // A volume other than the boot volume is placed under /Volumes.
        QTest::newRow("other volume") << "Backup Disk:Photos:2007 (old):a&b.jpg"
                                      << "/Volumes/Backup\\ Disk/Photos/2007\\ \\(old\\)/a\\&b.jpg";
        QTest::newRow("slash in name") << "Macintosh HD:Users:me:A/B test:" << "/Users/me/A\\:B\\ test/";
        QTest::newRow("quote and dollar") << "Data:it's $5" << "/Volumes/Data/it\\'s\\ \\$5";
        QTest::newRow("backslash") << "Data:a\\b" << "/Volumes/Data/a\\\\b";
        // The boot volume maps to the root whether or not a trailing colon is given, and row 141
        // shows its name is matched without regard to case.
        QTest::newRow("boot volume") << "Macintosh HD" << "/";
        QTest::newRow("boot volume folder") << "Macintosh HD:" << "/";
        QTest::newRow("volume") << "Data" << "/Volumes/Data/";
        QTest::newRow("volume folder") << "Data:" << "/Volumes/Data/";
        QTest::newRow("case of the boot volume") << "macintosh hd:tmp:" << "/tmp/";
    }

    void macToUnixPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, unix);
        // Cleared afterwards so that no other test sees this boot volume name.
        AppBase::setBootVolumeName(QStringLiteral("Macintosh HD"));
        QCOMPARE(AppBase::MacToUNIXPath(path), unix);
        AppBase::setBootVolumeName(QString());
    }
};

QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"

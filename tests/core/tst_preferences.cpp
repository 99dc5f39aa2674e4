/*
 * Tests the stored preferences format from end to end. Format turns a Values into the stored text,
 * Read turns text back into Values given the text that stands for no chosen browser, and
 * DaemonOptions turns a reading into daemon parameters. Load and Save move the bytes to and from
 * disk. Readings are compared through describe, which flattens every field into name=value strings
 * so that a table row can assert only the fields it is about. The disk tests run inside a
 * TempHome, and initTestCase points Paths at that home's bin folder before any test runs.
 */
#include "core/AppBase.h"
#include "core/Paths.h"
#include "core/Preferences.h"

#include "BytesRead.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

#include "PreferencesGolden.h"
#include "TestFiles.h"

using Preferences::Values;

namespace {
using testfiles::readFile;

// Passed to Read and DaemonOptions as the no-chosen-browser text. The Italian row shows that a
// stored translation of it still reads back as this text, with its use box clear.
const QString randomBrowser = QStringLiteral("(a random browser)");

// Every value that a reading gives, as "name=value" lines, so a table row
// can name the ones it is about.
QStringList describe(const Values& v)
{
    // Booleans print as 1 or 0, so a row can ask for autoStart=1 in the same spelling the stored
    // entries use.
    auto b = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // logFormat itself is left out: only logFormatRow, the row Read derives from it, is described.
    // So two readings compare equal whatever raw log text they hold.
    return {
        QStringLiteral("winX=%1").arg(v.winX),
        QStringLiteral("winY=%1").arg(v.winY),
        QStringLiteral("autoStart=") + b(v.autoStart),
        QStringLiteral("autoCloseApp=") + b(v.autoCloseApp),
        QStringLiteral("autoStop=") + b(v.autoStop),
        QStringLiteral("crashSafe=") + b(v.crashSafe),
        QStringLiteral("hideWin=") + b(v.hideWin),
        QStringLiteral("menuBar=") + b(v.menuBar),
        QStringLiteral("notifyUpdates=") + b(v.notifyUpdates),
        QStringLiteral("disableDonationWindow=") + b(v.disableDonationWindow),
        QStringLiteral("address=") + v.address,
        QStringLiteral("useAddress=") + b(v.useAddress),
        QStringLiteral("port=") + v.port,
        QStringLiteral("usePort=") + b(v.usePort),
        QStringLiteral("userAgent=") + v.userAgent,
        QStringLiteral("useUserAgent=") + b(v.useUserAgent),
        QStringLiteral("maxConnections=") + v.maxConnections,
        QStringLiteral("useMaxConnections=") + b(v.useMaxConnections),
        QStringLiteral("useLog=") + b(v.useLog),
        QStringLiteral("logFormatRow=%1").arg(v.logFormatRow),
        QStringLiteral("useProxy=") + b(v.useProxy),
        QStringLiteral("proxyAddress=") + v.proxyAddress,
        QStringLiteral("proxyPort=") + v.proxyPort,
        QStringLiteral("proxyAuth=") + b(v.proxyAuth),
        QStringLiteral("proxyUsername=") + v.proxyUsername,
        QStringLiteral("proxyPassword=") + v.proxyPassword,
        QStringLiteral("useCustomParam=") + b(v.useCustomParam),
        QStringLiteral("customParam=") + v.customParam,
    };
}

// Every field here is away from its default, so Format writes each entry with a telling value, and
// the golden text is Format of exactly these values. The use boxes, autoCloseApp, hideWin and
// logFormatRow are left unset; layoutDoesNotMatter shows which of them Read derives from the
// values.
Values known()
{
    Values v;
    v.winX = 120;
    // A negative coordinate must survive the round trip through Format and Read.
    v.winY = -5;
    v.autoStart = true;
    v.autoStop = true;
    v.crashSafe = true;
    v.menuBar = true;
    v.notifyUpdates = true;
    v.disableDonationWindow = true;
    v.address = QStringLiteral("127.0.0.1");
    v.port = QStringLiteral("2001");
    v.userAgent = randomBrowser;
    v.maxConnections = QStringLiteral("5");
    v.useLog = true;
    v.logFormat = QStringLiteral("-w");
    v.useProxy = true;
    v.proxyAddress = QStringLiteral("proxy.example");
    v.proxyPort = QStringLiteral("3128");
    v.proxyAuth = true;
    v.proxyUsername = QStringLiteral("me");
    // The = inside the password checks that only the first = of an entry splits name from value.
    // DaemonOptions passes it on as me:p=ss.
    v.proxyPassword = QStringLiteral("p=ss");
    v.customParam = QStringLiteral("-p 2002");
    return v;
}

using PreferencesGolden::golden;

} // namespace

// Each private slot is one QtTest case. A slot ending in _data feeds the slot of the same name one
// row at a time.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    // The build's language tables: the random-browser text of every language.
    void initTestCase() { Paths::setExecutableDir(TempHome::binDir()); }

    void writesTheFormatExactly()
    {
        // The whole stored text must match the golden byte for byte, so any change to entry order,
        // spelling or line ends shows here first.
        QCOMPARE(Preferences::Format(known()), QString::fromUtf8(golden));

        // The update box is stored inverted.
        Values cleared = known();
        // notifyUpdates=false must write DisableAutoUpdateCheck=1, the inverse value, on a line of
        // its own between two newlines.
        cleared.notifyUpdates = false;
        QVERIFY(Preferences::Format(cleared).contains(QStringLiteral("\n<DisableAutoUpdateCheck=1>\n")));
    }

    // Each row gives stored text and the describe strings its reading must contain; fields a row
    // does not list are not checked.
    void readTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");   // a subset of describe()

        // 2000 is the default port, so reading it leaves usePort clear; any other value, such as
        // 2001, ticks it.
        QTest::newRow("port 2000 leaves its box clear") << "<Port=2000>" << QStringList{"port=2000", "usePort=0"};
        QTest::newRow("port 2001 ticks it") << "<Port=2001>" << QStringList{"port=2001", "usePort=1"};
        // Keys must match whole names: looking for Port must not hit the tail of ProxyPort, nor
        // Address the tail of ProxyAddress, whatever order the entries come in.
        QTest::newRow("Port not found inside ProxyPort")
            << "<ProxyPort=8080>\n<ProxyAddress=10.0.0.1>\n<Port=2000>\n<Address=0.0.0.0>"
            << QStringList{"port=2000", "usePort=0", "proxyPort=8080", "address=0.0.0.0", "useAddress=0",
                           "proxyAddress=10.0.0.1"};
        // No value is no choice: the box stays clear, the field keeps its default.
        QTest::newRow("only ProxyPort: Port missing")
            << "<ProxyPort=8080>" << QStringList{"port=2000", "usePort=0", "proxyPort=8080"};
        // An empty or all-blank value counts as missing, so port falls back to 2000.
        QTest::newRow("Port empty") << "<Port=>" << QStringList{"port=2000", "usePort=0"};
        QTest::newRow("Port blank") << "<Port=  >" << QStringList{"port=2000", "usePort=0"};
        QTest::newRow("identity stored in Italian")
            << "<UserAgent=(un browser a caso)>" << QStringList{"userAgent=(a random browser)", "useUserAgent=0"};
        // Read does not clear useProxy when the proxy address or port is missing; both are kept as
        // stored.
        QTest::newRow("proxy without an address kept as stored")
            << "<UseProxy=1><ProxyPort=3128>" << QStringList{"useProxy=1", "proxyAddress=", "proxyPort=3128"};
        QTest::newRow("proxy without a port kept as stored")
            << "<UseProxy=1><ProxyAddress=p.lan><ProxyPort=>"
            << QStringList{"useProxy=1", "proxyAddress=p.lan", "proxyPort="};
        // proxyAuth reads as 0 when no username is stored, yet the password is still kept.
        QTest::newRow("proxy credentials without a user")
            << "<UseProxy=1><ProxyAddress=p.lan><ProxyPort=3128><ProxyAuth=1><ProxyPassword=pw>"
            << QStringList{"useProxy=1", "proxyAuth=0", "proxyPassword=pw"};
        QTest::newRow("defaults of the other use boxes")
            << "<Address=0.0.0.0><UserAgent=(a random browser)><MaxConnections=5>"
            << QStringList{"useAddress=0", "userAgent=(a random browser)", "useUserAgent=0", "useMaxConnections=0"};
        // A non-default identity or connection count ticks its use box, while the default values
        // in the row above leave each box clear.
        QTest::newRow("custom identity and connections")
            << "<UserAgent=Mozilla/5.0 (X11)><MaxConnections=12>"
            << QStringList{"userAgent=Mozilla/5.0 (X11)", "useUserAgent=1", "maxConnections=12",
                           "useMaxConnections=1"};
        QTest::newRow("AutoCloseApp and AutoStop both set")
            << "<AutoCloseApp=1><AutoStop=1>" << QStringList{"autoCloseApp=1", "autoStop=1"};
        // The row comes from the value: -v maps to row 0, and -w, any other value or no entry at
        // all map to row 1.
        QTest::newRow("LogFormat -w") << "<UseLog=1><LogFormat=-w>" << QStringList{"useLog=1", "logFormatRow=1"};
        QTest::newRow("LogFormat -v") << "<LogFormat=-v>" << QStringList{"logFormatRow=0"};
        QTest::newRow("LogFormat other") << "<LogFormat=-x>" << QStringList{"logFormatRow=1"};
        QTest::newRow("LogFormat missing") << "" << QStringList{"logFormatRow=1", "useLog=0"};
        // Only the exact value 1 turns update checks off; a missing entry or any other value
        // leaves notifyUpdates on.
        QTest::newRow("DisableAutoUpdateCheck missing") << "<MenuBar=1>" << QStringList{"notifyUpdates=1"};
        QTest::newRow("DisableAutoUpdateCheck 1") << "<DisableAutoUpdateCheck=1>" << QStringList{"notifyUpdates=0"};
        QTest::newRow("DisableAutoUpdateCheck other") << "<DisableAutoUpdateCheck=yes>"
                                                      << QStringList{"notifyUpdates=1"};
        // A boolean is true only for exactly 1: true, a 1 after a blank and 01 all read as false.
        QTest::newRow("booleans: only 1 is true")
            << "<AutoStart=true><HideWin= 1><CrashSafe=1><DisableDonationWindow=01>"
            << QStringList{"autoStart=0", "hideWin=0", "crashSafe=1", "disableDonationWindow=0"};
        QTest::newRow("window position") << "<Win_X=120><Win_Y=-5>" << QStringList{"winX=120", "winY=-5"};
        // Coordinates take their leading number: 37px gives 37, and left, with no leading digits,
        // gives 0.
        QTest::newRow("window position without a number")
            << "<Win_X=left><Win_Y=37px>" << QStringList{"winX=0", "winY=37"};
        QTest::newRow("window position missing") << "" << QStringList{"winX=0", "winY=0"};
        // Values may hold =, because only the first = separates name from value.
        QTest::newRow("value holding =") << "<ProxyPassword=a=b=c><CustomParam=-u x=y>"
                                         << QStringList{"proxyPassword=a=b=c", "customParam=-u x=y"};
        // When a key is stored twice, its first entry is used.
        QTest::newRow("first entry wins") << "<ProxyUsername=first>\n<ProxyUsername=second>"
                                          << QStringList{"proxyUsername=first"};
        // An entry with no closing > ends at its line end, so the entry on the next line still
        // reads.
        QTest::newRow("entry cut short ends with its line") << "<ProxyUsername=me\n<ProxyPort=1>"
                                                            << QStringList{"proxyUsername=me", "proxyPort=1"};
        // A key written raw inside another value takes nothing over.
        QTest::newRow("key inside an earlier value") << "<CustomParam=-x <Port=9 <UseProxy=1\n<Port=2001>"
                                                     << QStringList{"customParam=-x <Port=9 <UseProxy=1", "port=2001",
                                                                    "usePort=1", "useProxy=0"};
        // Even with no line break, a key inside a value is not read as an entry of its own.
        QTest::newRow("key inside a value, none of its own") << "<ProxyUsername=me<AutoStart=1"
                                                             << QStringList{"proxyUsername=me<AutoStart=1", "autoStart=0"};
        // Blanks and tabs before an entry are skipped.
        QTest::newRow("entry indented") << "  \t<Port=2001>" << QStringList{"port=2001", "usePort=1"};
        // Text with no entries reads as every default; proxyAddress and customParam default to
        // empty.
        QTest::newRow("all missing")
            << "garbage"
            << QStringList{"address=0.0.0.0", "useAddress=0", "port=2000", "usePort=0", "userAgent=(a random browser)",
                           "useUserAgent=0", "maxConnections=5", "useMaxConnections=0", "proxyAddress=",
                           "customParam=", "useProxy=0", "notifyUpdates=1"};
    }

    void readTable()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // Read with randomBrowser as the default identity, then flattened so that each expected
        // string can be looked up.
        const QStringList actual = describe(Preferences::Read(text, randomBrowser));
        // Only the listed items are checked; a failure message prints the whole reading to show
        // what was read instead.
        for (const QString& item : expected)
            QVERIFY2(actual.contains(item), qPrintable(item + QStringLiteral(" not in ") + actual.join(u' ')));
    }

    // The daemon's options as a file gives them, and the parameters they make.
    void daemonOptions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parameters");
        // An empty text reads as all defaults and gives an empty parameter line.
        QTest::newRow("empty file") << QString() << QString();
        // known() gives the bind address, port, -w, proxy and credentials, each quoted. Its
        // identity is randomBrowser and its connection count 5, so neither is passed, and its
        // custom line is not used because useCustomParam is unset.
        QTest::newRow("every option") << Preferences::Format(known())
                                      << " -b '127.0.0.1' -p '2001' -w  -P 'proxy.example:3128' -A 'me:p=ss'";
        // The default address, port, connection count and identity pass nothing at all.
        QTest::newRow("defaults pass nothing")
            << "<Address=0.0.0.0>\n<Port=2000>\n<MaxConnections=5>\n<UserAgent=(a random browser)>\n" << QString();
        QTest::newRow("connections and identity")
            << "<MaxConnections=9>\n<UserAgent=My Mail/2>\n" << " -t '9' -u 'My Mail/2'";
        QTest::newRow("standard report") << "<UseLog=1>\n<LogFormat=-v>\n" << " -v ";
        // With UseCustomParam set, only the custom line is passed: it is split into quoted words
        // with "a b" kept as one, and the non-default port 2001 is dropped.
        QTest::newRow("custom line alone") << "<Port=2001>\n<UseCustomParam=1>\n<CustomParam=-p 2002 -u \"a b\">\n"
                                           << "'-p' '2002' '-u' 'a b'";
    }

    void daemonOptions()
    {
        QFETCH(QString, text);
        QFETCH(QString, parameters);
        // Options are built from a reading, not from the text, so the defaulting rules of
        // readTable apply before parameterLine joins them.
        const DaemonCommands::Options options =
            Preferences::DaemonOptions(Preferences::Read(text, randomBrowser), randomBrowser);
        QCOMPARE(DaemonCommands::parameterLine(options), parameters);
    }

    // Section lines, line ends and order play no part.
    void layoutDoesNotMatter()
    {
        const QString text = QString::fromUtf8(golden);
        const QStringList reference = describe(Preferences::Read(text, randomBrowser));
        QCOMPARE(reference, describe([] {
                     Values v = known();
                     v.useAddress = v.usePort = true;
                     v.logFormatRow = 1;
                     return v;
                 }()));

        // Three layouts of the same entries must read alike: all lines run together, lines in
        // reverse order, and only the lines holding = joined by CRLF, which drops any other lines.
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList reversed(lines.crbegin(), lines.crend());
        QStringList entriesOnly = lines.filter(QStringLiteral("="));
        const QStringList variants = {
            lines.join(QString()),                    // all on one line
            reversed.join(QLatin1Char('\n')),
            entriesOnly.join(QStringLiteral("\r\n")),
        };
        for (const QString& variant : variants)
            QCOMPARE(describe(Preferences::Read(variant, randomBrowser)), reference);
    }

    // Each value goes into every free text field, to show that Format escapes it and Read gives it
    // back unchanged.
    void textsSurviveASaveAndARead_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("angle brackets") << "a<b>c";
        QTest::newRow("a key inside") << "x<Port=1234>y<Address=1.2.3.4>";
        QTest::newRow("equals and quotes") << "k=\"v\" 'w'=";
        QTest::newRow("blanks") << "  two  blanks  ";
        QTest::newRow("non-ASCII") << "pässwörd €漢字 😀";
        QTest::newRow("line ends") << "one\ntwo\rthree\r\n";
        QTest::newRow("ampersands") << "&lt; &amp; &gt; &#10; &#13; & && &lt &amp";
        QTest::newRow("lone closing bracket") << ">";
        QTest::newRow("empty") << "";
    }

    void textsSurviveASaveAndARead()
    {
        QFETCH(QString, value);
        Values v;
        v.address = v.port = v.maxConnections = v.proxyAddress = v.proxyPort = v.proxyUsername = v.proxyPassword
            = v.customParam = value;
        v.userAgent = value;
        v.logFormat = QStringLiteral("-v");
        const QString text = Preferences::Format(v);
        // The count of newlines is fixed at 28 whatever the value holds, so line ends inside
        // values are written escaped, never raw.
        QCOMPARE(text.count(QLatin1Char('\n')), 28);

        // A no-browser text the values never equal, so a stored identity is never taken as the
        // default.
        const Values read = Preferences::Read(text, QStringLiteral("something else"));
        // These five fields have no default that stands in for a blank, so each value must come
        // back exactly, the empty one included.
        for (const QString& got : {read.proxyAddress, read.proxyPort, read.proxyUsername, read.proxyPassword,
                                   read.customParam})
            QCOMPARE(got, value);
        // The other entries are not disturbed by what the texts hold.
        QCOMPARE(read.logFormatRow, 0);
        QVERIFY(read.notifyUpdates);
        // An empty use-box value reads as the default (readTable).
        if (!value.trimmed().isEmpty()) {
            // Reached only for values that are not blank, since a blank identity or port reads
            // back as its default.
            QCOMPARE(read.userAgent, value);
            if (value != QLatin1String("2000"))
                QCOMPARE(read.port, value);
        }
    }

    // Files written before values were escaped read as they always did.
    void unescapedFilesReadTheSame()
    {
        // Text in the older form, with raw &, ;, < and a backslash. The first > ends a value, so
        // ProxyAddress=a>b> reads as a, while the < inside the password does not end it.
        const QString text = QStringLiteral("<ProxyPassword=a&b&c;x<y %41 \\n>\n<CustomParam=-u \"A & B\">\n"
                                            "<ProxyUsername=user@host>\n<ProxyAddress=a>b>");
        const Values v = Preferences::Read(text, randomBrowser);
        QCOMPARE(v.proxyPassword, QStringLiteral("a&b&c;x<y %41 \\n"));
        QCOMPARE(v.customParam, QStringLiteral("-u \"A & B\""));
        QCOMPARE(v.proxyUsername, QStringLiteral("user@host"));
        QCOMPARE(v.proxyAddress, QStringLiteral("a"));
        // AppBase::GetParam finds the same value while matching the key in lower case, and gives
        // an empty string for a key that is not there.
        QCOMPARE(AppBase::GetParam(text, QStringLiteral("proxypassword")), v.proxyPassword);
        QCOMPARE(AppBase::GetParam(text, QStringLiteral("Missing")), QString());
    }

    void escapingIsMinimal()
    {
        // = and quotes are never escaped, and a plain & stays as it is. <, > and a line feed are
        // escaped, and the & that starts &lt; becomes &amp; so that it reads back as written.
        QCOMPARE(Preferences::EscapeValue(QStringLiteral("a&b=c \"d\"")), QStringLiteral("a&b=c \"d\""));
        QCOMPARE(Preferences::EscapeValue(QStringLiteral("<a>\n&lt;")), QStringLiteral("&lt;a&gt;&#10;&amp;lt;"));
    }

    void savesReadableByTheOwnerOnly()
    {
        TempHome home;
        // The sub folder does not exist yet, so Save must create it before writing the file.
        const QString path = home.configHome() + QStringLiteral("/sub/Preferenze Tolvane 2.9");
        // Written with the golden bytes as they stand; readFile must then give back exactly these
        // bytes.
        const QByteArray first = QByteArray(golden);
        QString error;
        QVERIFY2(Preferences::Save(path, first, &error), qPrintable(error));
        QCOMPARE(readFile(path), first);
        // The owner and user flags together are what an owner-only file reports, since the test
        // process owns the file.
        const QFileDevice::Permissions ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
        QCOMPARE(QFileInfo(path).permissions(), ownerOnly);

        // An existing file readable by others is replaced by one that is not.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                | QFileDevice::WriteUser | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
        // Saving over a file that group and others can read must leave it owner-only again.
        QVERIFY(Preferences::Save(path, "second\n", &error));
        QCOMPARE(readFile(path), QByteArray("second\n"));
        QCOMPARE(QFileInfo(path).permissions(), ownerOnly);
        // Nothing but the file is left in its folder.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Preferenze Tolvane 2.9")});
    }

    // Only a regular file of at most 1 MB is read, and reading never waits
    // on it; anything else is refused and stays as it is, also at a save.
    void onlyARegularFileWithinTheBoundIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("problem");
        using O = Preferences::LoadOutcome;
        QTest::newRow("regular") << "regular" << int(O::Read) << "";
        // A file of exactly MaxFileSize bytes is still read, so the bound includes its last byte.
        QTest::newRow("exactly 1 MB") << "1MB" << int(O::Read) << "";
        QTest::newRow("missing") << "missing" << int(O::Missing) << "";
        // A pipe is refused by its type, without being opened to read.
        QTest::newRow("pipe") << "fifo" << int(O::Refused) << "it is not a regular file (it is a pipe, a device or a socket)";
        // /dev/zero reached through a link is refused as not regular, so the link is followed
        // before the type is checked; the last row shows a link to a regular file is read.
        QTest::newRow("link to /dev/zero") << "zero" << int(O::Refused) << "it is not a regular file (it is a pipe, a device or a socket)";
        QTest::newRow("50 MB") << "50MB" << int(O::Refused) << "it is larger than 1 MB";
        // A folder gets a message of its own, apart from pipes and devices.
        QTest::newRow("folder") << "folder" << int(O::Refused) << "it is a folder";
        QTest::newRow("link to a regular file") << "link" << int(O::Read) << "";
    }

    void onlyARegularFileWithinTheBoundIsRead()
    {
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QFETCH(QString, problem);
        TempHome home;
        const QString path = home.configHome() + QStringLiteral("/Preferenze Tolvane 2.9");
        QVERIFY(QDir().mkpath(home.configHome()));
        auto write = [](const QString& file, const QByteArray& content) {
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
        QByteArray content = QByteArray(golden);
        if (kind == QLatin1String("regular")) {
            QVERIFY(write(path, content));
        } else if (kind == QLatin1String("1MB")) {
            // Pads the golden with newlines up to exactly MaxFileSize bytes.
            content += QByteArray(Preferences::MaxFileSize - content.size(), '\n');
            QVERIFY(write(path, content));
        } else if (kind == QLatin1String("fifo")) {
            // A pipe with no writer: opening it to read would block, so Load must decide from the
            // file type alone.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("50MB")) {
            // Fifty megabytes past the golden, far beyond the bound.
            QVERIFY(write(path, content + QByteArray(50 * 1024 * 1024, '\n')));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("link")) {
            // The target lies outside the configuration folder; Load follows the link to it.
            QVERIFY(write(home.home() + QStringLiteral("/kept"), content));
            QVERIFY(QFile::link(home.home() + QStringLiteral("/kept"), path));
        }
        // Taken before the load, so that a refused save can be shown to leave the path as it was.
        const QFileInfo before(path);

        // Made just before Load, so that sinceStart() measures the load alone; the check allows
        // 4096 bytes above MaxFileSize.
        const BytesRead read;
        const Preferences::Loaded loaded = Preferences::Load(path);
        // Never more than the bound was read (nor waited for: a pipe or /dev/zero would never end).
        if (BytesRead::meaningful())
            QVERIFY2(read.sinceStart() <= Preferences::MaxFileSize + 4096, qPrintable(QString::number(read.sinceStart())));
        QCOMPARE(int(loaded.outcome), outcome);
        QCOMPARE(loaded.problem, problem);
        // A read gives exactly the bytes written; any other outcome gives no text.
        if (loaded.outcome == Preferences::LoadOutcome::Read)
            QCOMPARE(loaded.text.toUtf8(), content);
        else
            QVERIFY(loaded.text.isEmpty());

        // A save replaces a file of ours, and leaves anything else alone.
        QString error;
        // Save must succeed exactly when Load did not refuse: a missing file is created and a
        // readable one written over.
        const bool saved = Preferences::Save(path, "saved\n", &error);
        QCOMPARE(saved, loaded.outcome != Preferences::LoadOutcome::Refused);
        if (!saved) {
            // A refused save reports the very problem Load gave, and the path keeps its kind and
            // its size.
            QCOMPARE(error, problem);
            const QFileInfo after(path);
            QCOMPARE(after.isSymLink(), before.isSymLink());
            QCOMPARE(after.isDir(), before.isDir());
            QCOMPARE(after.size(), before.size());
        }
    }

    void failedSaveKeepsTheOldFileAndSaysWhy()
    {
        TempHome home;
        // A folder in the way of the file: the save cannot replace it.
        const QString path = home.configHome() + QStringLiteral("/Preferenze Tolvane 2.9");
        // A folder that is not empty sits at the path, so the save cannot put a file there.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QString error;
        QVERIFY(!Preferences::Save(path, "x", &error));
        QVERIFY(!error.isEmpty());
        // The folder's contents are still there after the failed save.
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());

        // A configuration folder that cannot be made.
        QFile blocker(home.home() + QStringLiteral("/plain-file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        error.clear();
        // The parent is a plain file, so the configuration folder under it cannot be made.
        QVERIFY(!Preferences::Save(home.home() + QStringLiteral("/plain-file/Preferenze Tolvane 2.9"), "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

// Builds the application object, then runs the slots in declaration order.
QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"

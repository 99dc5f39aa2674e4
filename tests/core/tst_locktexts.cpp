/*
 * Checks the texts LockTexts builds when a lock file cannot be used: watchLock for the working
 * folder's lock and launchLock for the lock checked at launch. Each row builds a LockFile::Outcome
 * from a status, a problem and an errno value, sets the language and compares the whole text, in
 * which carriage returns break the lines. A fresh TempHome for each test points the texts at the
 * built resources.
 */
#include "TempHome.h"

#include "core/LocalizationModule.h"
#include "core/LockTexts.h"

#include <QtTest>

#include <cerrno>

using platform::LockFile;

// What the user reads about a lock file that cannot be used: the file, why,
// and what follows, in both languages.
class TestLockTexts : public QObject
{
    Q_OBJECT

    TempHome* m_home = nullptr;   // points the texts at the built resources

private slots:
    void init() { m_home = new TempHome; }
    void cleanup()
    {
        // The language goes back to no override before the TempHome that supplied the tables is
        // deleted.
        LocalizationModule::setLanguage(QString());
        delete m_home;
    }

    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("watch");   // the working folder's lock, else the launch's
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("problem");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        // Each expected text takes this path through arg, and texts() passes the same path, so the
        // file name must appear between the line breaks.
        const QString path = QStringLiteral("/home/u/.local/share/Tolvane/.watch.lock");
        QTest::newRow("watch, folder, IT")
            << "IT" << true << int(LockFile::Status::Refused) << int(LockFile::Problem::Folder) << 0
            << QString::fromUtf8("Questo programma non avvia né riavvia il servizio gandryd: il blocco che permette a "
                                 "un solo programma di gestire il servizio di questa cartella di lavoro non può essere "
                                 "usato, perché\r%1\rè una cartella, non un file.\r\rNe mostra soltanto lo stato. "
                                 "Rimuovi quell'elemento perché torni a gestire il servizio.")
                   .arg(path);
        // EROFS shows up as the system's message, Read-only file system, in parentheses. ENOLCK in
        // the Italian row below does the same, and its system message stays in English.
        QTest::newRow("watch, read-only folder, EN")
            << "EN" << true << int(LockFile::Status::CannotExist) << int(LockFile::Problem::CannotCreate) << EROFS
            << QStringLiteral("The working folder cannot hold the lock that lets only one program look after its "
                              "service:\r%1\rcannot be made (Read-only file system).\r\rThis program looks after the "
                              "service all the same: do not open another one on the same working folder.")
                   .arg(path);
        QTest::newRow("launch, other owner, EN")
            << "EN" << false << int(LockFile::Status::Refused) << int(LockFile::Problem::OtherOwner) << 0
            << QStringLiteral("Tolvane does not open: it cannot tell whether it is running already, because its "
                              "lock file\r%1\rbelongs to another user.\rRemove that item and open Tolvane again.")
                   .arg(path);
        QTest::newRow("launch, not locked, IT")
            << "IT" << false << int(LockFile::Status::Refused) << int(LockFile::Problem::CannotLock) << ENOLCK
            << QString::fromUtf8("Tolvane non si apre: non può sapere se è già in esecuzione, perché il suo file di "
                                 "blocco\r%1\rnon può essere bloccato (No locks available).\rRimuovi quell'elemento e "
                                 "apri di nuovo Tolvane.")
                   .arg(path);
    }

    void texts()
    {
        QFETCH(QString, language);
        QFETCH(bool, watch);
        QFETCH(int, status);
        QFETCH(int, problem);
        QFETCH(int, error);
        QFETCH(QString, text);
        LocalizationModule::setLanguage(language);
        // The ints from the table are cast back to the enums. Rows with error 0 expect no message
        // in parentheses.
        const LockFile::Outcome outcome{LockFile::Status(status), LockFile::Problem(problem), error};
        const QString path = QStringLiteral("/home/u/.local/share/Tolvane/.watch.lock");
        QCOMPARE(watch ? LockTexts::watchLock(path, outcome) : LockTexts::launchLock(path, outcome), text);
        // oneLine must replace every carriage return of a text, so the whole message fits on a
        // single line.
        QVERIFY(!LockTexts::oneLine(text).contains(QLatin1Char('\r')));
    }
};

QTEST_GUILESS_MAIN(TestLockTexts)
#include "tst_locktexts.moc"

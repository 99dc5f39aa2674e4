/*
 * Checks TitleFit::Fit, which puts a fixed prefix before a status line and shortens the line with
 * an ellipsis to fit a pixel room. The width function charges ten pixels per UTF-16 unit, so each
 * row's room reads as a count of characters. fit_data lists the rows, and fit passes each one
 * through Fit and compares the whole title.
 */
#include "core/TitleFit.h"

#include <QtTest>

class TestTitleFit : public QObject
{
    Q_OBJECT

private slots:
    // Ten pixels a character: the room counts characters.
    void fit_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("title");
        const QString line = QStringLiteral("radurir 0.2.9 (stand-in build)");
        // The full title is 14 + 30 = 44 characters, so a room of 440 fits it exactly and 430
        // leaves 43: 28 characters of the line plus the ellipsis. A room of -1 sets no limit.
        QTest::newRow("no limit") << line << -1 << "Tolvane 2.9 - radurir 0.2.9 (stand-in build)";
        QTest::newRow("fits exactly") << line << 440 << "Tolvane 2.9 - radurir 0.2.9 (stand-in build)";
        QTest::newRow("one too few: cut at the end") << line << 430 << "Tolvane 2.9 - radurir 0.2.9 (stand-in buil…";
        QTest::newRow("blank before the cut goes") << line << 380 << "Tolvane 2.9 - radurir 0.2.9 (stand-in…";
        QTest::newRow("cut after the version") << line << 300 << "Tolvane 2.9 - radurir 0.2.9 (…";
        QTest::newRow("room for the version only") << line << 280 << "Tolvane 2.9 - radurir 0.2.9…";
        QTest::newRow("too little: the version still kept") << line << 100 << "Tolvane 2.9 - radurir 0.2.9…";
        QTest::newRow("name and version alone are never cut") << "radurir 0.2.9" << 100 << "Tolvane 2.9 - radurir 0.2.9";
        QTest::newRow("blanks before the version") << "  radurir   0.2.9 extra" << 100 << "Tolvane 2.9 - radurir   0.2.9…";
        QTest::newRow("empty line") << "" << 50 << "Tolvane 2.9 - ";
        // The line is 10 units plus two emoji of 2 units each. A room of 270 leaves 27 - 14 = 13
        // units: 10, one whole emoji (2) and the ellipsis (1), so no lone surrogate is left.
        QTest::newRow("a surrogate pair stays whole") << QString::fromUtf8("radurir 1 \xF0\x9F\x98\x80\xF0\x9F\x98\x80") << 270
                                                      << QString::fromUtf8("Tolvane 2.9 - radurir 1 \xF0\x9F\x98\x80…");
    }

    void fit()
    {
        QFETCH(QString, line);
        QFETCH(int, room);
        QFETCH(QString, title);
        // QString::size counts UTF-16 units, so a surrogate pair costs 20 pixels.
        const auto width = [](const QString& text) { return int(text.size()) * 10; };
        QCOMPARE(TitleFit::Fit(QStringLiteral("Tolvane 2.9 - "), line, room, width), title);
    }
};

QTEST_GUILESS_MAIN(TestTitleFit)
#include "tst_titlefit.moc"

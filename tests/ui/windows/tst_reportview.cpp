#include "ui/windows/ReportView.h"

#include <QScrollBar>
#include <QtTest>

// The report viewer's text area: lines over an index, wrapped at the width,
// laid out only when seen.
class TestReportView : public QObject
{
    Q_OBJECT

    static QString numbered(int from, int to)
    {
        QString text;
        for (int i = from; i <= to; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        return text;
    }

private slots:
    void countsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one unterminated") << QStringLiteral("abc") << 1;
        QTest::newRow("one terminated") << QStringLiteral("abc\n") << 1;
        QTest::newRow("empty lines") << QStringLiteral("a\n\n\nb\n\n") << 5;
        QTest::newRow("only line ends") << QStringLiteral("\n\n") << 2;
    }

    void countsLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        ReportView view;
        view.setText(text);
        QCOMPARE(view.lineCount(), lines);
        QCOMPARE(view.toPlainText(), text);
        // Appended in two pieces, cut anywhere, the count is the same.
        for (int cut = 0; cut <= text.size(); ++cut) {
            ReportView pieces;
            pieces.appendText(text.left(cut).toUtf8(), 1000);
            pieces.appendText(text.mid(cut).toUtf8(), 1000);
            QCOMPARE(pieces.lineCount(), lines);
        }
    }

    // Positions count characters as a QString does, whatever bytes they take.
    void selectionCountsCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("one\ntwo\nthree\n");
        QTest::newRow("accents") << QStringLiteral("caffè\nperché sì\nàèìòù end\n");
        QTest::newRow("beyond 16 bits") << QStringLiteral("a😀b\n😀😀\nplain\n");
    }

    void selectionCountsCharacters()
    {
        QFETCH(QString, text);
        ReportView view;
        view.setText(text);
        QCOMPARE(view.toPlainText(), text);
        for (int start = 0; start < text.size(); ++start) {
            if (text.at(start).isLowSurrogate())
                continue;
            for (int length : {0, 1, 3, 7}) {
                int end = qMin(int(text.size()), start + length);
                if (end < text.size() && text.at(end).isLowSurrogate())
                    ++end;
                view.setSelection(start, end - start);
                QCOMPARE(view.selectionStart(), start);
                QCOMPARE(view.selectionLength(), end - start);
                QCOMPARE(view.selectedText(), text.mid(start, end - start));
            }
        }
    }

    void appendingKeepsTheLastLines()
    {
        ReportView view;
        view.setText(numbered(1, 10));
        view.setSelection(20, 5);
        view.appendText((numbered(11, 13) + QStringLiteral("partial")).toUtf8(), 5);
        QCOMPARE(view.toPlainText(), numbered(10, 13) + QStringLiteral("partial"));
        QCOMPARE(view.lineCount(), 5);
        // The rest of an unfinished line joins it.
        view.appendText(" end\nnext\n", 5);
        QCOMPARE(view.toPlainText(), numbered(11, 13) + QStringLiteral("partial end\nnext\n"));
        QCOMPARE(view.lineCount(), 5);
        view.appendText("last\n", 5);
        QCOMPARE(view.toPlainText(), numbered(12, 13) + QStringLiteral("partial end\nnext\nlast\n"));
        // Nothing of the text is lost to the selection's sake.
        QVERIFY(view.selectionStart() + view.selectionLength() <= view.toPlainText().size());

        // A bound in bytes takes whole lines from the top too; the last stays.
        ReportView bounded;
        bounded.setText(QStringLiteral("aaaa\nbbbb\n"));
        bounded.appendText("cccc\ndddd\n", 100, 12);
        QCOMPARE(bounded.toPlainText(), QStringLiteral("cccc\ndddd\n"));
        bounded.appendText(QByteArray(30, 'x'), 100, 12);
        QCOMPARE(bounded.toPlainText(), QString(30, QLatin1Char('x')));
        QCOMPARE(bounded.lineCount(), 1);
    }

    void selectionIsClampedToTheText()
    {
        ReportView view;
        view.setText(QStringLiteral("0123456789"));
        view.setSelection(2, 3);
        QCOMPARE(view.selectedText(), QStringLiteral("234"));
        view.setSelection(8, 10);
        QCOMPARE(qMakePair(view.selectionStart(), view.selectionLength()), qMakePair(8, 2));
        view.setSelection(30, 4);
        QCOMPARE(qMakePair(view.selectionStart(), view.selectionLength()), qMakePair(10, 0));
        view.selectAll();
        QCOMPARE(view.selectedText(), QStringLiteral("0123456789"));
    }

    // The scroll bar counts lines; at its end the last line is in view, and
    // a line wider than the view wraps instead of leaving the view.
    void scrollsByLinesAndWraps()
    {
        ReportView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setText(numbered(1, 1000));
        QScrollBar* bar = view.verticalScrollBar();
        const int visible = view.viewport()->height() / view.fontMetrics().lineSpacing();
        QVERIFY(bar->maximum() >= 1000 - visible - 1 && bar->maximum() <= 1000 - visible + 1);
        view.scrollToEnd();
        QCOMPARE(view.firstVisibleLine(), bar->maximum());
        view.scrollToLine(500);
        QCOMPARE(view.firstVisibleLine(), 500);

        // One long line takes several rows, so fewer lines fit.
        const QString wide = QString(400, QLatin1Char('x')) + QLatin1Char('\n');
        view.setText(wide.repeated(50));
        QVERIFY(bar->maximum() > 50 - visible);
        QVERIFY(bar->maximum() < 50);
    }

    // A line taller than the view (a long line cut with its mark) can be read
    // to its end: the view scrolls into it.
    void aLineTallerThanTheViewIsReadToItsEnd()
    {
        ReportView view;
        view.resize(300, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString tall = QString(3000, QLatin1Char('x')) + QStringLiteral(" END");
        view.setText(QStringLiteral("first\n") + tall);
        auto positionAtBottom = [&view] {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(4, view.viewport()->height() - 4));
            return view.selectionStart();
        };
        QVERIFY(positionAtBottom() < 1000);

        view.scrollToEnd();
        QCOMPARE(view.firstVisibleLine(), 1);
        QVERIFY(view.lineOffset() > 0);
        QVERIFY2(positionAtBottom() > 2900, qPrintable(QString::number(view.selectionStart())));

        // The wheel goes back up inside the line, then on to the line before.
        const int deepest = view.lineOffset();
        QWheelEvent up(QPointF(10, 10), view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &up);
        QVERIFY(view.lineOffset() < deepest);
        QCOMPARE(view.firstVisibleLine(), 1);
        QTest::keyClick(&view, Qt::Key_Down);
        QVERIFY(view.lineOffset() > deepest - 3 * view.fontMetrics().lineSpacing());
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(view.firstVisibleLine(), 0);
        QCOMPARE(view.lineOffset(), 0);
    }

    void clickAndDragSelect()
    {
        ReportView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setText(numbered(1, 50));
        const int row = view.fontMetrics().lineSpacing();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(3, row / 2));
        QTest::mouseMove(view.viewport(), QPoint(200, row + row / 2));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(200, row + row / 2));
        QCOMPARE(view.selectionStart(), 0);
        QCOMPARE(view.selectedText(), QStringLiteral("line 1\nline 2"));
    }

    // 100,000 lines are taken without laying them all out.
    void aLargeTextIsQuick()
    {
        ReportView view;
        view.resize(400, 270);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString text = numbered(1, 100000);
        view.setText(text);
        view.scrollToEnd();
        view.repaint();
        QCOMPARE(view.lineCount(), 100000);
        QVERIFY(view.firstVisibleLine() > 99900);
    }
};

QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"

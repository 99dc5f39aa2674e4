#include "CaretEvents.h"
#include "Patience.h"

#include "ui/common/Accessibility.h"
#include "ui/windows/ReportView.h"

#include <QAccessible>
#include <QScrollBar>
#include <QtTest>

#include <functional>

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

    // The view on screen, at a size.
    [[nodiscard]] static bool shownAt(ReportView& view, QSize size)
    {
        view.resize(size);
        view.show();
        return QTest::qWaitForWindowExposed(&view, Patience);
    }

    // Three lines of several lengths: "line 1\n" (0 to 7), "line 2 is
    // longer\n" (7 to 24), "line 3\n" (24 to 31).
    static QString threeLines() { return QStringLiteral("line 1\nline 2 is longer\nline 3\n"); }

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
        QVERIFY(shownAt(view, {300, 200}));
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
        QVERIFY(shownAt(view, {300, 120}));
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
        QVERIFY(shownAt(view, {300, 200}));
        view.setText(numbered(1, 50));
        const int row = view.fontMetrics().lineSpacing();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(3, row / 2));
        QTest::mouseMove(view.viewport(), QPoint(200, row + row / 2));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(200, row + row / 2));
        QCOMPARE(view.selectionStart(), 0);
        QCOMPARE(view.selectedText(), QStringLiteral("line 1\nline 2"));
    }

    // A screen reader reads the text through the view's text interface,
    // line by line; it finds the caret and the selection, and where a
    // character is on the screen.
    void screenReaderReadsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("radurir started\nserving mailbox_example.\nNo more. Bye\n");
        QTest::newRow("accents, no last line end") << QStringLiteral("caffè\nperché sì. Poi\n\nàèìòù end");
        QTest::newRow("beyond 16 bits") << QStringLiteral("a😀b c\n😀😀\nplain\n");
        QTest::newRow("one line") << QStringLiteral("only line");
    }

    void screenReaderReadsTheText()
    {
        QFETCH(QString, text);
        ReportView view;
        QVERIFY(shownAt(view, {300, 200}));
        view.setText(text);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(face);
        QAccessibleTextInterface* reader = face->textInterface();
        QVERIFY(reader);
        QCOMPARE(face->role(), QAccessible::EditableText);
        QVERIFY(face->state().readOnly);
        QVERIFY(face->state().multiLine);
        QCOMPARE(reader->characterCount(), int(text.size()));
        QCOMPARE(reader->text(0, reader->characterCount()), text);
        QCOMPARE(reader->text(1, -1), text.mid(1));

        // Line by line from the top, each with its line end.
        QStringList heard;
        int start = -1;
        int end = -1;
        heard << reader->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, 0);
        for (;;) {
            const QString next = reader->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
            if (next.isEmpty())
                break;
            heard << next;
        }
        QCOMPARE(heard.join(QString()), text);
        QCOMPARE(heard.size(), int(text.count(QLatin1Char('\n')) + (text.endsWith(QLatin1Char('\n')) ? 0 : 1)));

        // The caret and the selection, both ways.
        view.setSelection(3, 2);
        QCOMPARE(reader->selectionCount(), 1);
        reader->selection(0, &start, &end);
        QCOMPARE(qMakePair(start, end), qMakePair(3, 5));
        QCOMPARE(reader->cursorPosition(), 5);
        reader->setSelection(0, 4, 6);
        QCOMPARE(qMakePair(view.selectionStart(), view.selectionLength()), qMakePair(4, 2));
        reader->removeSelection(0);
        QCOMPARE(reader->selectionCount(), 0);
        QCOMPARE(view.selectionLength(), 0);
        reader->setCursorPosition(3);
        QCOMPARE(reader->cursorPosition(), 3);

        // A character shown is found where it is drawn, and back.
        const QRect drawn = reader->characterRect(1);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(QRect(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size()).contains(drawn.center()));
        QCOMPARE(reader->offsetAtPoint(drawn.center()), 1);
    }

    // The pieces a reader steps through: lines with their line ends, words
    // and the blanks between them, sentences, characters as one sees them.
    void readsByBoundaries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<char>("side");   // '<' before, '=' at, '>' after the offset
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        const QString text = QStringLiteral("one two\nthree. Four\n");
        const int line = QAccessible::LineBoundary;
        const int word = QAccessible::WordBoundary;
        const int sentence = QAccessible::SentenceBoundary;
        const int character = QAccessible::CharBoundary;
        QTest::newRow("line") << text << line << '=' << 2 << "one two\n" << 0 << 8;
        QTest::newRow("line, on its end") << text << line << '=' << 7 << "one two\n" << 0 << 8;
        QTest::newRow("line after") << text << line << '>' << 3 << "three. Four\n" << 8 << 20;
        QTest::newRow("line before") << text << line << '<' << 10 << "one two\n" << 0 << 8;
        QTest::newRow("none before the first") << text << line << '<' << 2 << "" << -1 << -1;
        QTest::newRow("none after the last") << text << line << '>' << 10 << "" << -1 << -1;
        QTest::newRow("at the end, past a line end") << text << line << '=' << 20 << "" << 20 << 20;
        QTest::newRow("at the end, the last line") << text << line << '<' << 20 << "three. Four\n" << 8 << 20;
        QTest::newRow("unfinished last line") << QStringLiteral("ab\ncd") << line << '=' << 5 << "cd" << 3 << 5;
        QTest::newRow("word") << text << word << '=' << 1 << "one" << 0 << 3;
        QTest::newRow("blank between words") << text << word << '=' << 3 << " " << 3 << 4;
        QTest::newRow("word after") << text << word << '>' << 4 << "\n" << 7 << 8;
        QTest::newRow("word before, over the line end") << text << word << '<' << 9 << "\n" << 7 << 8;
        QTest::newRow("no word at the end") << text << word << '=' << 20 << "" << 20 << 20;
        QTest::newRow("sentence") << text << sentence << '=' << 9 << "three. " << 8 << 15;
        QTest::newRow("sentence after") << text << sentence << '>' << 9 << "Four\n" << 15 << 20;
        QTest::newRow("sentence before") << text << sentence << '<' << 16 << "three. " << 8 << 15;
        QTest::newRow("character beyond 16 bits") << QStringLiteral("a😀b") << character << '=' << 1 << "😀" << 1 << 3;
        QTest::newRow("character after") << QStringLiteral("a😀b") << character << '>' << 0 << "😀" << 1 << 3;
        QTest::newRow("character before") << QStringLiteral("a😀b") << character << '<' << 3 << "😀" << 1 << 3;
        QTest::newRow("accented character") << QStringLiteral("perché\n") << character << '=' << 5 << "é" << 5 << 6;
    }

    void readsByBoundaries()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(char, side);
        QFETCH(int, offset);
        QFETCH(QString, piece);
        QFETCH(int, start);
        QFETCH(int, end);
        ReportView view;
        // Far into a long report, as close to its start or end as the text asks.
        const QString before = numbered(1, 300);
        for (const QString& prefix : {QString(), before}) {
            if (!prefix.isEmpty() && side == '<' && start < 0)
                continue;   // nothing before holds at the report's start only
            view.setText(prefix + text);
            QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
            const int shift = int(prefix.size());
            const auto boundary = QAccessible::TextBoundaryType(type);
            int s = 0;
            int e = 0;
            const QString heard = side == '<'   ? reader->textBeforeOffset(shift + offset, boundary, &s, &e)
                                  : side == '=' ? reader->textAtOffset(shift + offset, boundary, &s, &e)
                                                : reader->textAfterOffset(shift + offset, boundary, &s, &e);
            QCOMPARE(heard, piece);
            QCOMPARE(s, start < 0 ? start : shift + start);
            QCOMPARE(e, end < 0 ? end : shift + end);
        }
    }

    // One word for the keys, a double click and a reader: Ctrl+Right stops
    // at each word's start (a word with an apostrophe, an underscore or a
    // decimal point is one word; blanks and punctuation are none) and the
    // reader's word at each stop begins there; Ctrl+Left stops at the same
    // places going back; a double click selects the same word.
    void aWordIsOneThing_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("apostrophe") << QStringLiteral("it can't be")
                                    << QStringList{"it", "can't", "be"};
        QTest::newRow("punctuation and blanks") << QStringLiteral("radurir: started (pid 12.5) foo_bar -- ok.")
                                                << QStringList{"radurir", "started", "pid", "12.5", "foo_bar", "ok"};
        QTest::newRow("italian") << QStringLiteral("l'utente è già connesso")
                                 << QStringList{"l'utente", QString::fromUtf8("è"), QString::fromUtf8("già"), "connesso"};
        QTest::newRow("no words") << QStringLiteral("-- ** --") << QStringList{};
    }

    void aWordIsOneThing()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        ReportView view;
        QVERIFY(shownAt(view, {600, 200}));
        view.setText(QStringLiteral("first\n") + line + QStringLiteral("\nlast\n"));
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        const int lineStart = 6;
        const int lineEnd = lineStart + int(line.size());
        auto wordAtCaret = [reader] {
            int start = -1;
            int end = -1;
            const QString word = reader->textAtOffset(reader->cursorPosition(), QAccessible::WordBoundary, &start, &end);
            return start == reader->cursorPosition() ? word : QStringLiteral("(a word begun at %1)").arg(start);
        };

        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.cursorPosition(), lineStart);
        QList<int> stops;
        QStringList heard;
        if (!words.isEmpty() && line.startsWith(words.first())) {
            stops << lineStart;
            heard << wordAtCaret();
        }
        while (true) {
            QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
            if (view.cursorPosition() >= lineEnd)
                break;
            stops << view.cursorPosition();
            heard << wordAtCaret();
        }
        QCOMPARE(view.cursorPosition(), lineEnd);   // the line's end, then the next line
        QCOMPARE(heard, words);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(view.cursorPosition(), lineEnd + 1);

        // Back from the next line: the same stops, then the line's start.
        QList<int> back;
        for (int presses = 0; presses <= words.size() + 1; ++presses) {
            QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
            back.prepend(view.cursorPosition());
            if (view.cursorPosition() <= lineStart)
                break;
        }
        if (back.value(0) == lineStart && (stops.isEmpty() || stops.first() != lineStart))
            back.removeFirst();
        QCOMPARE(back, stops);

        // A double click in the middle of each word selects it whole.
        for (qsizetype i = 0; i < words.size(); ++i) {
            const int middle = stops.at(i) + int(words.at(i).size()) / 2;
            const QRect at = reader->characterRect(middle);
            QVERIFY(!at.isEmpty());
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.viewport()->mapFromGlobal(at.center()));
            QCOMPARE(view.selectedText(), words.at(i));
        }
    }

    // Lines out of view are brought into it when a reader asks for them.
    void aReaderScrollsToWhatItReads()
    {
        ReportView view;
        QVERIFY(shownAt(view, {300, 200}));
        const QString text = numbered(1, 500);
        view.setText(text);
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        const int offset = int(text.indexOf(QStringLiteral("line 400\n")));
        QVERIFY(reader->characterRect(offset).isEmpty());
        reader->scrollToSubstring(offset, offset + 8);
        QCOMPARE(view.firstVisibleLine(), 399);
        QVERIFY(!reader->characterRect(offset).isEmpty());
    }

    // A screen reader hears of each change of the text once, however many
    // lines it brings: one event for what came at the end, one for what
    // went at the top, or one for a text replaced whole. Played back in
    // order, they give the text the view holds.
    void changesAreToldOncePerBatch()
    {
        ReportView view;
        QString mirror;
        int told = 0;
        accessibility::setListener([&](QAccessibleEvent* event) {
            if (event->object() != &view)
                return;
            switch (event->type()) {
            case QAccessible::TextInserted: {
                auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                mirror.insert(e->changePosition(), e->textInserted());
                break;
            }
            case QAccessible::TextRemoved: {
                auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                mirror.remove(e->changePosition(), e->textRemoved().size());
                break;
            }
            case QAccessible::TextUpdated: {
                auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
                mirror.replace(e->changePosition(), e->textRemoved().size(), e->textInserted());
                break;
            }
            default:
                return;
            }
            ++told;
        });
        auto lines = [](int from, int to) {
            QString text;
            for (int i = from; i <= to; ++i)
                text += QStringLiteral("riga %1 è così\n").arg(i);
            return text;
        };
        struct Step {
            const char* what;
            std::function<void()> change;
            int events;
        };
        const Step steps[] = {
            {"first text", [&] { view.setText(lines(1, 10)); }, 1},
            {"500 lines come", [&] { view.appendText(lines(11, 510).toUtf8(), 1000); }, 1},
            {"600 more, 110 go at the top", [&] { view.appendText(lines(511, 1110).toUtf8(), 1000); }, 2},
            {"a piece of a new line, the first line goes", [&] { view.appendText("half a ", 1000); }, 2},
            {"the rest of it", [&] { view.appendText("line\n", 1000); }, 1},
            {"nothing", [&] { view.appendText(QByteArray(), 1000); }, 0},
            {"replaced whole", [&] { view.setText(lines(1, 3000)); }, 1},
            {"cleared", [&] { view.clear(); }, 1},
        };
        for (const Step& step : steps) {
            told = 0;
            step.change();
            QVERIFY2(told == step.events, step.what);
            QVERIFY2(mirror == view.toPlainText(), step.what);
        }
        accessibility::setListener({});
    }

    // The caret follows the keys and Shift selects with them; a screen
    // reader finds the caret and the selection where the keys left them.
    void theCaretFollowsTheKeys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        // Over threeLines().
        QTest::newRow("down") << "Down" << 7 << 7;
        QTest::newRow("down, end") << "Down, End" << 23 << 23;
        QTest::newRow("down, end, shift+home") << "Down, End, Shift+Home" << 23 << 7;
        QTest::newRow("shift+end") << "Shift+End" << 0 << 6;
        QTest::newRow("shift+down twice") << "Shift+Down, Shift+Down" << 0 << 24;
        QTest::newRow("up on the first row") << "Right, Up" << 0 << 0;
        QTest::newRow("down on the last row") << "Ctrl+End, Down" << 30 << 30;
        QTest::newRow("ctrl+end, before the last line end") << "Ctrl+End" << 30 << 30;
        QTest::newRow("ctrl+shift+home") << "Ctrl+End, Ctrl+Shift+Home" << 30 << 0;
        QTest::newRow("shift+up keeps the column") << "Ctrl+End, Shift+Up" << 30 << 13;
        QTest::newRow("down a short row and up again keeps the column") << "Down, End, Down, Up" << 23 << 23;
        QTest::newRow("right over the line end") << "End, Right" << 7 << 7;
        QTest::newRow("left over the line end") << "Down, Left" << 6 << 6;
        QTest::newRow("shift+right") << "Right, Right, Shift+Right" << 2 << 3;
        QTest::newRow("right folds a selection to its end") << "Shift+End, Right" << 6 << 6;
        QTest::newRow("left folds a selection to its start") << "End, Shift+Home, Left" << 0 << 0;
        QTest::newRow("ctrl+right, a word") << "Down, Ctrl+Right, Ctrl+Right" << 14 << 14;
        QTest::newRow("ctrl+left over the line end") << "Down, Ctrl+Left" << 5 << 5;
        QTest::newRow("shift+page down past the last row") << "Shift+PgDown" << 0 << 30;
        QTest::newRow("page up to the start") << "Down, Down, End, PgUp" << 0 << 0;
    }

    void theCaretFollowsTheKeys()
    {
        QFETCH(QString, keys);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        ReportView view;
        QVERIFY(shownAt(view, {400, 200}));
        view.setText(threeLines());
        const CaretEvents events(&view);
        QTest::keySequence(&view, QKeySequence(keys));
        QCOMPARE(qMakePair(view.anchorPosition(), view.cursorPosition()), qMakePair(anchor, caret));

        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        QCOMPARE(reader->cursorPosition(), caret);
        QCOMPARE(reader->selectionCount(), anchor == caret ? 0 : 1);
        if (anchor != caret) {
            int start = -1;
            int end = -1;
            reader->selection(0, &start, &end);
            QCOMPARE(qMakePair(start, end), qMakePair(qMin(anchor, caret), qMax(anchor, caret)));
            QCOMPARE(events.last(QStringLiteral("selection")), QStringLiteral("selection %1-%2").arg(start).arg(end));
        }
        if (caret != 0)
            QCOMPARE(events.last(QStringLiteral("caret")), QStringLiteral("caret %1").arg(caret));
    }

    // What a screen reader hears as the keys move the caret: one caret event
    // a move, one selection event more when the selection changes, and the
    // line at the caret is there to read.
    void aScreenReaderFollowsTheCaret()
    {
        ReportView view;
        QVERIFY(shownAt(view, {400, 200}));
        view.setText(threeLines());
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        CaretEvents events(&view);
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            events.heard.clear();
            QTest::keyClick(&view, key, modifiers);
            return events.heard;
        };
        int start = -1;
        int end = -1;

        QCOMPARE(press(Qt::Key_Down), QStringList{"caret 7"});
        QCOMPARE(reader->cursorPosition(), 7);
        QCOMPARE(reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("line 2 is longer\n"));

        QCOMPARE(press(Qt::Key_End), QStringList{"caret 23"});
        QCOMPARE(reader->cursorPosition(), 23);
        QCOMPARE(reader->selectionCount(), 0);

        QCOMPARE(press(Qt::Key_Home), QStringList{"caret 7"});
        QCOMPARE(press(Qt::Key_End, Qt::ShiftModifier), (QStringList{"caret 23", "selection 7-23"}));
        QCOMPARE(reader->cursorPosition(), 23);
        QCOMPARE(reader->selectionCount(), 1);
        reader->selection(0, &start, &end);
        QCOMPARE(reader->text(start, end), QStringLiteral("line 2 is longer"));

        // Where the caret stays and only the selection goes, only that is told;
        // where nothing moves, nothing.
        QCOMPARE(press(Qt::Key_Right), QStringList{"selection 23-23"});
        QCOMPARE(press(Qt::Key_End), QStringList());
        QCOMPARE(press(Qt::Key_Down), QStringList{"caret 30"});
        QCOMPARE(reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("line 3\n"));
    }

    // The view follows the caret: a row out of view comes into it, a page
    // keeps the caret where it is on the screen while the text moves.
    void theViewFollowsTheCaret()
    {
        ReportView view;
        QVERIFY(shownAt(view, {300, 200}));
        view.setText(numbered(1, 500));
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        const QRect shown(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
        auto caretRect = [&] { return reader->characterRect(reader->cursorPosition()); };
        auto caretLine = [&] {
            int start = -1;
            int end = -1;
            return reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        };

        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(caretLine(), QStringLiteral("line 500\n"));
        QCOMPARE(view.firstVisibleLine(), view.verticalScrollBar()->maximum());
        QVERIFY(shown.contains(caretRect()));
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(view.firstVisibleLine(), 0);

        // Down past the last row in view: the view goes one line on.
        const int rows = view.viewport()->height() / view.fontMetrics().lineSpacing();
        for (int i = 0; i < rows + 1; ++i)
            QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(caretLine(), QStringLiteral("line %1\n").arg(rows + 2));
        QVERIFY(shown.contains(caretRect()));
        QVERIFY(caretRect().bottom() > shown.bottom() - view.fontMetrics().lineSpacing());
        const int first = view.firstVisibleLine();
        QVERIFY(first > 0);

        // Pages: the text moves under a caret that stays where it is.
        const int top = caretRect().top();
        QTest::keyClick(&view, Qt::Key_PageDown);
        const int moved = caretLine().mid(5).trimmed().toInt() - (rows + 2);
        QVERIFY(moved >= rows - 2);
        QCOMPARE(view.firstVisibleLine(), first + moved);
        QCOMPARE(caretRect().top(), top);
        QTest::keyClick(&view, Qt::Key_PageUp);
        QCOMPARE(caretLine(), QStringLiteral("line %1\n").arg(rows + 2));
        QCOMPARE(caretRect().top(), top);

        // The wheel took the view away: the next key brings it back to the caret.
        view.scrollToLine(300);
        QVERIFY(caretRect().isEmpty());
        QTest::keyClick(&view, Qt::Key_Up);
        QVERIFY(shown.contains(caretRect()));
    }

    // Up and Down go row by row through a wrapped line; End stays on its row.
    void aWrappedLineIsWalkedRowByRow()
    {
        ReportView view;
        QVERIFY(shownAt(view, {300, 300}));
        view.setText(QStringLiteral("first\n") + QStringLiteral("word ").repeated(80) + QStringLiteral("\nlast\n"));
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        auto caretTop = [&] { return reader->characterRect(reader->cursorPosition()).top(); };
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(reader->cursorPosition(), 6);
        const int lastStart = int(view.toPlainText().indexOf(QStringLiteral("last")));
        QList<int> tops;
        while (reader->cursorPosition() < lastStart && tops.size() < 80) {
            tops << caretTop();
            // End leaves the caret on the row it was on.
            QTest::keyClick(&view, Qt::Key_End);
            QCOMPARE(caretTop(), tops.last());
            QTest::keyClick(&view, Qt::Key_Down);
        }
        QVERIFY2(tops.size() > 3, qPrintable(QString::number(tops.size())));
        // One row at a time, each one row lower.
        for (qsizetype i = 1; i < tops.size(); ++i)
            QCOMPARE(tops[i] - tops[i - 1], tops[1] - tops[0]);
        QVERIFY(tops[1] > tops[0]);
    }

    // 100,000 lines are taken without laying them all out.
    void aLargeTextIsQuick()
    {
        ReportView view;
        QVERIFY(shownAt(view, {400, 270}));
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

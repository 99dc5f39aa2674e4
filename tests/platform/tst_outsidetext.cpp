/*
 * Tests for OutsideText's three ways of making outside text fit to show: shown() keeps a QString's
 * words and line breaks while dropping escape sequences, controls, format characters and
 * non-characters; quoted() decodes a program's raw output bytes into a few short lines for a box;
 * line() folds text onto one line with an optional length limit. Each test slot reads its rows
 * from the matching _data slot and compares one call's result with the row's expected text.
 * shown() is also run on its own result, so its output must come back unchanged.
 */
#include "platform/OutsideText.h"

#include <QtTest>

// Text from outside shown as written: nothing of it acts on the screen or on
// the text around it, and nothing it says is lost.
class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // ESC is built as a QChar so that each row can join it to plain strings with QString's
        // operator+.
        const QString esc(QChar(0x1B));
        QTest::newRow("plain") << "radurir: cannot bind 127.0.0.1:2000" << "radurir: cannot bind 127.0.0.1:2000";
        QTest::newRow("line breaks and tabs kept") << "a\tb\rc\nd" << "a\tb\rc\nd";
        QTest::newRow("accents, scripts, emoji")
            << QString::fromUtf8("è ✓ שלום مرحبا 👩‍💻 می‌خواهم") << QString::fromUtf8("è ✓ שלום مرحبا 👩‍💻 می‌خواهم");
        // Escape sequences, whole.
        QTest::newRow("colours") << esc + "[31mRED" + esc + "[0m" << "RED";
        // "[?25l" has a private-mode '?' and "[1 q" has an intermediate blank before its final
        // 'q'; both must go whole, leaving only x and y.
        QTest::newRow("private mode and intermediates") << esc + "[?25lx" + esc + "[1 qy" << "xy";
        QTest::newRow("window title ended by BEL") << esc + "]0;title\ahello" << "hello";
        QTest::newRow("link ended by ST") << esc + "]8;;http://x.example/" + esc + "\\link" + esc + "]8;;" + esc + "\\"
                                          << "link";
        // An OSC string with no terminator swallows text only up to the newline, and the newline
        // itself stays.
        QTest::newRow("a string not ended runs to its line's end") << "a" + esc + "]0;title\nb" << "a\nb";
        QTest::newRow("device control string") << "a" + esc + "Pq#0;2;0;0;0" + esc + "\\b" << "ab";
        QTest::newRow("APC, PM, SOS") << esc + "_x" + esc + "\\1" + esc + "^y" + esc + "\\2" + esc + "Xz" + esc + "\\3"
                                      << "123";
        QTest::newRow("charset and two-character sequences") << esc + "(B" + esc + "7a" + esc + "8" + esc + "=b" + esc + "c"
                                                            << "ab";
        // An ESC inside an unfinished string ends that string and begins a new sequence, so "[1m"
        // goes too and "bold" is kept.
        QTest::newRow("an ESC inside a string begins what follows") << esc + "]0;t" + esc + "[1mbold" << "bold";
        QTest::newRow("a sequence cut short") << "a" + esc + "[12;\nb" << "a\nb";
        QTest::newRow("a lone ESC at the end") << "abc" + esc << "abc";
        // An ESC is dropped on its own when the next character is not ASCII, so the accented
        // letter survives.
        QTest::newRow("ESC before a letter beyond ASCII") << esc + QString::fromUtf8("é") << QString::fromUtf8("é");
        // The single characters 0x9B and 0x9D open a CSI and an OSC just as ESC [ and ESC ] do,
        // and 0x9C ends the string.
        QTest::newRow("8-bit CSI and OSC") << QString(QChar(0x9B)) + "1mA" + QChar(0x9D) + "0;t" + QChar(0x9C) + "B"
                                           << "AB";
        QTest::newRow("CAN cancels a string") << esc + "]0;t" + QChar(0x18) + "x" << "x";
        // Other controls.
        QTest::newRow("C0, DEL and C1 controls") << QString("a") + QChar(0x07) + QChar(0x08) + "b" + QChar(0x7F) + "c"
                                                        + QChar(0x84) + "d" + QChar(0x1F)
                                                 << "abcd";
        // Every other line break is one, as "\n": words never run together.
        QTest::newRow("line and paragraph separators") << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c"
                                                       << "a\nb\nc";
        // 0x0B, 0x0C and 0x85 each become one "\n", so the words stay apart.
        QTest::newRow("vertical tab, form feed, next line")
            << QString("word1") + QChar(0x0B) + "word2" + QChar(0x0C) + "word3" + QChar(0x85) + "word4"
            << "word1\nword2\nword3\nword4";
        QTest::newRow("a string not ended runs to a form feed") << "a" + esc + "]0;title" + QChar(0x0C) + "b"
                                                                << "a\nb";
        // A NUL parts words as a blank does (a run of them, once).
        QTest::newRow("a NUL between words") << QString("before") + QChar(0) + "after" << "before after";
        // A run of three NULs gives a single blank, and the NULs at each end give one blank each,
        // so the result is " a b ".
        QTest::newRow("a run of NULs, and one at each end")
            << QString(QChar(0)) + "a" + QChar(0) + QChar(0) + QChar(0) + "b" + QChar(0) << " a b ";
        // Format characters: the order written stays the order shown.
        QTest::newRow("right-to-left override") << QString("file") + QChar(0x202E) + "fdp.exe" << "filefdp.exe";
        QTest::newRow("embeddings and pops") << QString(QChar(0x202B)) + "a" + QChar(0x202C) + QChar(0x202A) + "b"
                                                    + QChar(0x202C)
                                             << "ab";
        QTest::newRow("isolates") << QString(QChar(0x2067)) + "a" + QChar(0x2069) + QChar(0x2066) + "b" + QChar(0x2068)
                                         + "c" + QChar(0x2069)
                                  << "abc";
        QTest::newRow("marks") << QString(QChar(0x200E)) + "a" + QChar(0x200F) + "b" + QChar(0x061C) << "ab";
        QTest::newRow("invisible spaces, joiners of words, hyphens")
            << QString("a") + QChar(0x200B) + "b" + QChar(0x2060) + "c" + QChar(0x00AD) + "d" + QChar(0xFEFF) << "abcd";
        // The surrogate pair 0xDB40 0xDC41 is one tag character, and both halves are removed
        // together.
        QTest::newRow("tags") << QString("a") + QChar(0xDB40) + QChar(0xDC41) + "b" << "ab";
        // Characters that are none.
        QTest::newRow("non-characters") << QString("a") + QChar(0xFFFE) + "b" + QChar(0xFDD0) << "ab";
        // A high surrogate with no low half cannot be shown, so it becomes U+FFFD rather than
        // being dropped.
        QTest::newRow("a lone surrogate") << QString("a") + QChar(0xD800) + "b" << QString("a") + QChar(0xFFFD) + "b";
    }

    void shown()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(OutsideText::shown(text), expected);
        // Once is enough.
        QCOMPARE(OutsideText::shown(expected), expected);
    }

    // What a program wrote, as a box quotes it: its last lines, each one
    // clean and cut with an ellipsis that is seen.
    void quoted_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QByteArray() << "";
        QTest::newRow("blank lines only") << QByteArray("\n \n\t\n") << "";
        // The blank line is skipped, and the four lines left fit the limit of four, so all are
        // joined with "\r".
        QTest::newRow("as many lines as fit") << QByteArray("one\ntwo\n\nthree\nfour\n") << "one\rtwo\rthree\rfour";
        // More: where the complaint begins, a mark for what is left out, the end.
        QTest::newRow("more lines than fit") << QByteArray("one\ntwo\n\nthree\nfour\nfive\nsix\n")
                                             << "one\r\u2026\rfour\rfive\rsix";
        // Lines starting with the name given to quoted() ("Tolvane" in quoted()) are dropped as
        // the caller's own.
        QTest::newRow("our own lines left out") << QByteArray("Tolvane: started\nradurir: cannot bind\n")
                                                << "radurir: cannot bind";
        QTest::newRow("a usage text after the complaint") << QByteArray("radurir: bad port\nUsage: radurir [-p N]\n -p\n")
                                                          << "radurir: bad port";
        // A usage line is dropped only when a complaint comes before it; on its own it is kept.
        QTest::newRow("a usage text alone") << QByteArray("usage: radurir\n") << "usage: radurir";
        QTest::newRow("colours and a title") << QByteArray("\x1b]0;title\x07\x1b[31mRED\x1b[0m error\n") << "RED error";
        QTest::newRow("a right-to-left override") << QByteArray("bad file \xe2\x80\xaetxt.exe\n") << "bad file txt.exe";
        // CRLF counts as one line break, so no empty line appears between "100%" and "Error: x".
        QTest::newRow("carriage returns and CRLF") << QByteArray("50%\r100%\r\nError: x\r\n") << "50%\r100%\rError: x";
        // Five lines exceed four: the first line is kept, then a "…" line, then the last three, so
        // "two" is dropped.
        QTest::newRow("every line break ends a line, the complaint's first kept")
            << QByteArray("one\x0btwo\x0cthree\xc2\x85" "four\xe2\x80\xa8" "five\xe2\x80\xa9")
            << "one\r\u2026\rthree\rfour\rfive";
        // The length 17 is given because the literal holds NULs, which would otherwise end the
        // QByteArray at "bind".
        QTest::newRow("a NUL between words") << QByteArray("bind\0failed\0\0now\n", 17) << "bind failed now";
        QTest::newRow("tabs are blanks") << QByteArray("\tError:\tx\n") << "Error: x";
        // With a width of 20 the cut keeps 19 characters and adds the ellipsis, for 20 in all.
        QTest::newRow("a long token") << QByteArray(300, 'f') << QString(19, QLatin1Char('f')) + QChar(0x2026);
        QTest::newRow("escapes do not count against the length")
            << QByteArray("\x1b[1;31m") + QByteArray(20, 'a') + QByteArray("\x1b[0m") << QString(20, QLatin1Char('a'));
        // The emoji is two UTF-16 units at positions 19 and 20, so cutting at 19 would split it;
        // the cut falls after the 18 a's instead.
        QTest::newRow("not cut inside a character") << QByteArray(18, 'a') + QByteArray("\xf0\x9f\x98\x80zz")
                                                    << QString(18, QLatin1Char('a')) + QChar(0x2026);
        // The bytes 0xFF and 0xFE are each invalid UTF-8 and each yields its own U+FFFD.
        QTest::newRow("malformed UTF-8") << QByteArray("a\xff\xfe b\n") << QString("a") + QChar(0xFFFD) + QChar(0xFFFD) + " b";
    }

    void quoted()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        // The arguments are the caller's own name, at most 4 text lines and at most 20 characters
        // per line, counting the ellipsis.
        QCOMPARE(OutsideText::quoted(output, QStringLiteral("Tolvane"), 4, 20), expected);
    }

    // A text on one line, as a title or a list's cell shows it.
    void line_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // Tabs and breaks become blanks and the blanks at each end are trimmed, so the leading tab
        // and the trailing space leave nothing behind.
        QTest::newRow("line breaks and tabs are blanks") << "\tone\ntwo\rthree\u2028four " << -1
                                                         << "one two three four";
        QTest::newRow("every line break is a blank")
            << QString("word1") + QChar(0x0B) + "word2" + QChar(0x0C) + "word3" + QChar(0x85) + "word4" + QChar(0x2029)
                   + "word5"
            << -1 << "word1 word2 word3 word4 word5";
        QTest::newRow("escapes and an override") << "\x1b[31mred\x1b[0m \u202Eeno" << -1 << "red eno";
        QTest::newRow("a NUL between words") << QString("before") + QChar(0) + "after" << -1 << "before after";
        // With a limit of 5, four characters are kept and the ellipsis is the fifth.
        QTest::newRow("cut with an ellipsis") << "abcdefgh" << 5 << "abcd\u2026";
        // A limit of -1 means no cut at all, even at 500 characters.
        QTest::newRow("no cut without a limit") << QString(500, QLatin1Char('x')) << -1 << QString(500, QLatin1Char('x'));
    }

    void line()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(OutsideText::line(text, limit), expected);
    }
};

QTEST_GUILESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"

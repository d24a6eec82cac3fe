// SPDX-License-Identifier: GPL-3.0-or-later
// What Go To Line makes of the text typed into it, without a widget: the line and column read,
// fitted to a document, and the sentence the dialog shows.
#include "search/line_target.h"

#include <QTest>

using namespace quillet::search;

namespace {

// Follows typed text through three steps: parse_line_target accepts or refuses it, land fits the
// accepted target to a document, and describe_landing words the result. The document exists only
// as a list of line lengths, which land reads through a callback, so no text or widget is needed.
// Refused rows end after the first step. The sentences are compared word for word.
const QString NOT_A_NUMBER =
    QStringLiteral("Type a line number, or line:column, such as 12 or 12:5.");
const QString PAST_THE_LAST = QStringLiteral("The document ends at line 3: this goes there.");
const QString BELOW_ONE = QStringLiteral("Lines and columns are numbered from 1.");
const QString THREE_LINES = QStringLiteral("The document has 3 lines.");

} // namespace

class TestLineTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typed_text_lands_data()
    {
        // `lines`: the code points of each line of the document. A refused text has line 0.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<qint64>>("lines");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<qint64>("column");
        QTest::addColumn<QString>("message");
        // A line of five characters, an empty one and one of 80, so the furthest columns are 6, 1
        // and 81.
        const QList<qint64> doc{5, 0, 80};
        // Without a typed column the landing is column 1.
        QTest::newRow("a line") << "2" << doc << qint64(2) << qint64(1) << THREE_LINES;
        QTest::newRow("line:column") << "3:7" << doc << qint64(3) << qint64(7) << THREE_LINES;
        // Column 6 lies behind the fifth character and is still a place of its own, so nothing is
        // said about going to the end. Column 7 in the next row is the first that gets moved back.
        QTest::newRow("the column after the last character")
            << "1:6" << doc << qint64(1) << qint64(6) << THREE_LINES;
        QTest::newRow("a column past the line's end")
            << "1:7" << doc << qint64(1) << qint64(6)
            << "Line 1 has 5 characters: this goes to its end.";
        QTest::newRow("a column on an empty line")
            << "2:3" << doc << qint64(2) << qint64(1)
            << "Line 2 has no characters: this goes to its end.";
        QTest::newRow("a line past the last")
            << "5000" << doc << qint64(3) << qint64(1) << PAST_THE_LAST;
        // Both numbers are too large: the line becomes 3 first, and the column is then fitted to
        // that line's 80 characters, giving 81.
        QTest::newRow("past the last line and its end")
            << "5000:200" << doc << qint64(3) << qint64(81)
            << "The document ends at line 3, which has 80 characters: this goes to its end.";
        QTest::newRow("a line past the last, a column within it")
            << "9:4" << doc << qint64(3) << qint64(4) << PAST_THE_LAST;
        QTest::newRow("one line of one character")
            << "1:9" << QList<qint64>{1} << qint64(1) << qint64(2)
            << "Line 1 has one character: this goes to its end.";
        QTest::newRow("one line") << "1" << QList<qint64>{0} << qint64(1) << qint64(1)
                                  << "The document has one line.";
        QTest::newRow("spaces around the numbers")
            << "  3 : 4 " << doc << qint64(3) << qint64(4) << THREE_LINES;
        QTest::newRow("leading zeros") << "002:01" << doc << qint64(2) << qint64(1) << THREE_LINES;
        QTest::newRow("full-width digits and colon")
            << "\uFF13\uFF1A\uFF15" << doc << qint64(3) << qint64(5) << THREE_LINES;
        QTest::newRow("Arabic-Indic digits") << "\u0663" << doc << qint64(3) << qint64(1)
                                             << THREE_LINES;
        // More digits than qint64 can hold still count as a number past the end, not as a mistyped
        // one.
        QTest::newRow("a line too large to hold")
            << "99999999999999999999999" << doc << qint64(3) << qint64(1)
            << PAST_THE_LAST;
        QTest::newRow("a column too large to hold")
            << "1:99999999999999999999999" << doc << qint64(1) << qint64(6)
            << "Line 1 has 5 characters: this goes to its end.";
        for (const char *typed : {"", "   ", "abc", "12abc", "1e3", "1.5", "+3", "3:", ":3",
                                  "1:2:3", "3 4", "1,000", "- 5", "\xF0\x9D\x9F\x91"}) {
            QTest::addRow("refused: '%s'", typed)
                << QString::fromUtf8(typed) << doc << qint64(0) << qint64(0) << NOT_A_NUMBER;
        }
        // One part below 1 is enough to refuse the text, as "3:0" shows. The literal before "2" is
        // split because a hex escape would otherwise take in the digit that follows.
        for (const char *typed : {"0", "-5", "3:0", "3:-1", "\xE2\x88\x92" "2", "0:0", "00"}) {
            QTest::addRow("below one: '%s'", typed)
                << QString::fromUtf8(typed) << doc << qint64(0) << qint64(0) << BELOW_ONE;
        }
    }

    void typed_text_lands()
    {
        QFETCH(QString, typed);
        QFETCH(QList<qint64>, lines);
        QFETCH(qint64, line);
        QFETCH(qint64, column);
        QFETCH(QString, message);
        const ParsedTarget parsed = parse_line_target(typed);
        // The line column doubles as the expected verdict, since accepted lines start at 1.
        QCOMPARE(parsed.accepted, line > 0);
        if (!parsed.accepted) {
            QCOMPARE(parsed.refusal, message);
            return;
        }
        QVERIFY(parsed.refusal.isEmpty());
        // Each line is measured no further than the column asked for.
        QList<std::pair<qint64, qint64>> asked;
        // Stands in for the document and records each request. Lines count from 1 and the list
        // from 0, and at() needs a valid index, so land must fit the line before it measures.
        const LineChars line_chars = [&](qint64 at_line, qint64 at_most) {
            asked << std::pair{at_line, at_most};
            return std::min(lines.at(at_line - 1), at_most);
        };
        const Landing landing = land(parsed.target, lines.size(), line_chars);
        QCOMPARE(landing.line, line);
        QCOMPARE(landing.column, column);
        QCOMPARE(describe_landing(landing, lines.size()), message);
        if (parsed.target.column == 0)
            QCOMPARE(asked.size(), 0);
        else
            QCOMPARE(asked, (QList<std::pair<qint64, qint64>>{{line, parsed.target.column - 1}}));
    }
};

QTEST_MAIN(TestLineTarget)
#include "test_line_target.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The count of matches on its worker thread over the text area's own buffer: it arrives, only
// the latest is delivered, and any change of the text stops it with nothing stale delivered.
#include "document/text/text_area.h"
#include "search/match_counter.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using quillet::MatchCounter;
using quillet::TextArea;
using namespace quillet::search;

namespace {

// Enough text that a count is still under way when the test goes on to edit.
constexpr qint64 WORDS = 2'000'000;

QByteArray words(qint64 count)
{
    QByteArray text;
    text.reserve(count * 5);
    for (qint64 i = 0; i < count; ++i)
        text += i % 3 ? "word " : "Word\n";
    return text;
}

std::shared_ptr<const Pattern> pattern(const QString &text, Options options = {})
{
    return std::make_shared<const Pattern>(text, options);
}

qint64 total_of(const QSignalSpy &spy)
{
    return spy.first().first().value<Tally>().total();
}

} // namespace

class TestMatchCounter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void counts_and_delivers_only_the_latest()
    {
        TextArea area;
        area.insert_utf8(0, words(WORDS) + "w\xC3\xB6rd");
        MatchCounter counter(&area);
        QSignalSpy counted(&counter, &MatchCounter::counted);

        counter.start(pattern(QStringLiteral("word")));
        QVERIFY(counter.counting());
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(total_of(counted), WORDS);
        QVERIFY(!counter.counting());

        // A new pattern takes the place of the one under way, and only it is delivered.
        counted.clear();
        counter.start(pattern(QStringLiteral("Word"), Options{true, false, false}));
        counter.start(pattern(QStringLiteral("W\u00D6RD")));
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(total_of(counted), 1);
        QVERIFY(!counter.counting());

        counter.start(pattern(QStringLiteral("word")));
        counter.cancel();
        QVERIFY(!counter.counting());
        counter.start(pattern(QStringLiteral("(wor")));
        QTRY_COMPARE(counted.size(), 2); // an invalid pattern counts nothing, at once
        QCOMPARE(counted.last().first().value<Tally>().total(), 0);
    }

    void a_move_of_the_text_only_interrupts_the_count_data()
    {
        QTest::addColumn<bool>("regex");
        QTest::newRow("literal, read in two pieces") << false;
        QTest::newRow("regular expression, read whole") << true;
    }

    // Another reader getting the text whole moves it within the buffer while the count reads
    // it: the count starts again and arrives, right.
    void a_move_of_the_text_only_interrupts_the_count()
    {
        QFETCH(bool, regex);
        TextArea area;
        area.insert_utf8(0, words(WORDS));
        area.insert_utf8(area.byte_length() / 2, "word "); // the gap is there now
        const sptr_t gap = area.send(SCI_GETGAPPOSITION);
        MatchCounter counter(&area);
        QSignalSpy counted(&counter, &MatchCounter::counted);
        counter.start(regex ? pattern(QStringLiteral("w[o]rd"), Options{false, false, true})
                            : pattern(QStringLiteral("word")));
        if (!regex)
            QCOMPARE(area.send(SCI_GETGAPPOSITION), gap);
        QSignalSpy moving(&area, &TextArea::buffer_about_to_change);
        const QByteArrayView whole = area.contents();
        QCOMPARE(moving.size(), regex ? 0 : 1);
        QCOMPARE(whole.size(), area.byte_length());
        QVERIFY(counter.counting());
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(total_of(counted), WORDS + 1);
    }

    void a_change_stops_the_count_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<qint64>("after");
        QTest::newRow("typing") << "type" << false << WORDS + 1;
        QTest::newRow("typing, regular expression") << "type" << true << WORDS + 1;
        QTest::newRow("a replacement") << "replace" << false << WORDS - 1;
        QTest::newRow("a longer replacement, regular expression")
            << "grow" << true << WORDS + 2;
        QTest::newRow("undo") << "undo" << false << WORDS;
        QTest::newRow("emptied") << "delete all" << false << 0ll;
        QTest::newRow("a load") << "load" << false << 2ll;
        QTest::newRow("the text area goes") << "destroy" << false << -1ll;
    }

    void a_change_stops_the_count()
    {
        QFETCH(QString, change);
        QFETCH(bool, regex);
        QFETCH(qint64, after);

        auto area = std::make_unique<TextArea>();
        area->insert_utf8(0, words(WORDS));
        if (change == QLatin1String("undo")) {
            area->break_undo_step();
            area->insert_utf8(0, "word ");
        }
        MatchCounter counter(area.get());
        QSignalSpy counted(&counter, &MatchCounter::counted);
        const auto word = regex ? pattern(QStringLiteral("w[o]rd"), Options{false, false, true})
                                : pattern(QStringLiteral("word"));
        counter.start(word);
        QVERIFY(counter.counting());
        if (change == QLatin1String("type"))
            area->insert_utf8(0, "word ");
        else if (change == QLatin1String("replace"))
            QVERIFY(area->replace_bytes(0, 5, ""));
        else if (change == QLatin1String("grow"))
            QVERIFY(area->replace_bytes(0, 5, words(3)));
        else if (change == QLatin1String("undo"))
            area->undo();
        else if (change == QLatin1String("delete all"))
            area->delete_all();
        else if (change == QLatin1String("load"))
            QVERIFY(area->replace_with_chunks({"word ", "word"}, 9));
        else
            area.reset();
        QVERIFY(!counter.counting());

        // The count started afresh is the first one delivered: the stopped one never is.
        if (!area) {
            counter.start(word);
            QVERIFY(!counter.counting());
            QCoreApplication::processEvents();
            QCOMPARE(counted.size(), 0);
            return;
        }
        counter.start(word);
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(total_of(counted), after);
    }
};

QTEST_MAIN(TestMatchCounter)
#include "test_match_counter.moc"

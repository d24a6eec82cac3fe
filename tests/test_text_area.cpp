// SPDX-License-Identifier: GPL-3.0-or-later
// The text area as a widget of its own, outside the window: its end by deleteLater(), and its
// one index of code points, which the status line's count and assistive technology share.
#include "document/text/text_area.h"

#include "document/text/accessible_text_events.h"

#include <QAccessibleEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

using quillet::TextArea;

namespace {

// Deterministic, so that a failure shows again on the next run.
class Random
{
public:
    quint32 below(quint32 n)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(m_state >> 33) % n;
    }

private:
    quint64 m_state = 0x2545F4914F6CDD1DULL;
};

// Pieces of one to four bytes a character, line ends among them.
const QByteArray PIECES[] = {"a", "xyz ", "\n", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
                             "\xF0\x9F\x98\x80", "line\n\xF0\x9F\x98\x80\xC3\xA9\n"};

// The byte position where each code point of `utf8` starts, and one for its end.
std::vector<qint64> boundaries(const QByteArray &utf8)
{
    std::vector<qint64> starts;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(utf8.size());
    return starts;
}

} // namespace

class TestTextArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deleted_later_data()
    {
        QTest::addColumn<bool>("in_window");
        QTest::addColumn<bool>("change_pending");
        QTest::newRow("alone") << false << false;
        QTest::newRow("alone, a change still to report") << false << true;
        QTest::newRow("in a shown window") << true << false;
        QTest::newRow("in a shown window, a change still to report") << true << true;
    }

    // Qt deletes the widget inside its own event handler; nothing may touch it after that.
    void deleted_later()
    {
        QFETCH(bool, in_window);
        QFETCH(bool, change_pending);
        std::unique_ptr<QWidget> window;
        QPointer<TextArea> area;
        if (in_window) {
            window = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(window.get());
            area = new TextArea(window.get());
            layout->addWidget(area);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            area->setFocus();
        } else {
            area = new TextArea;
        }
        area->insert_utf8(0, "caf\xC3\xA9");
        QCOMPARE(area->char_count(), 4);
        QCoreApplication::sendPostedEvents(area, QEvent::MetaCall); // its report
        int reports = 0;
        connect(area, &TextArea::content_changed, this, [&reports] { ++reports; });
        if (change_pending)
            area->insert_utf8(5, "!"); // reported from the event queue, after the delete
        area->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(area.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(reports, 0);
        if (window)
            QVERIFY(window->findChildren<TextArea *>().isEmpty());
    }

    void the_index_follows_every_edit_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::newRow("nobody reads the text") << "never";
        QTest::newRow("read throughout") << "always";
        QTest::newRow("read, left, read again") << "for a while";
    }

    // Edits of every kind over several mark spacings; the count and every conversion are
    // checked against the widget's own text after each one.
    void the_index_follows_every_edit()
    {
        QFETCH(QString, reading);
        TextArea area;
        quillet::CodePointIndex &index = area.code_points();
        QByteArray start;
        while (start.size() < 300 * 1000)
            start += PIECES[start.size() % 7] + QByteArray::number(start.size());
        area.insert_utf8(0, start);
        Random random;
        constexpr int EDITS = 120;
        for (int edit = 0; edit < EDITS; ++edit) {
            const bool reads = reading == QLatin1String("always")
                               || (reading == QLatin1String("for a while")
                                   && (edit < EDITS / 3 || edit > 2 * EDITS / 3));
            if (!reads)
                index.release_marks();
            std::vector<qint64> at = boundaries(area.utf8());
            const qint64 chars = qint64(at.size()) - 1;
            const qint64 from = at[random.below(quint32(at.size()))];
            const QByteArray piece = PIECES[random.below(7)];
            if (edit == EDITS / 2) {
                // Emptied whole and filled again, as Open does.
                area.delete_all();
                area.insert_utf8(0, start);
            } else switch (random.below(6)) {
            case 0:
            case 1:
                area.insert_utf8(from, piece);
                break;
            case 2: {
                const qint64 first = random.below(quint32(chars + 1));
                const qint64 last = std::min(chars, first + random.below(70000));
                area.send(SCI_DELETERANGE, uptr_t(at[first]), at[last] - at[first]);
                break;
            }
            case 3:
                area.undo();
                break;
            case 4:
                area.append_utf8(piece, QString::fromUtf8(piece).toUcs4().size());
                break;
            default:
                area.insert_utf8(from, piece + piece + piece);
            }
            const QByteArray text = area.utf8();
            at = boundaries(text);
            QCOMPARE(area.char_count(), qint64(at.size()) - 1);
            if (!reads) {
                QCOMPARE(index.mark_count(), 0);
                continue;
            }
            for (int probe = 0; probe < 6; ++probe) {
                const qint64 offset = random.below(quint32(at.size()));
                QCOMPARE(index.position_of(offset), sptr_t(at[size_t(offset)]));
                QCOMPARE(index.offset_of(sptr_t(at[size_t(offset)])), offset);
            }
            QVERIFY(index.mark_count() > 0);
        }
    }

    void contents_whole_wherever_the_last_edit_was_data()
    {
        QTest::addColumn<qint64>("edit_at");
        QTest::addColumn<sptr_t>("gap_after");
        QTest::newRow("near the start") << 10ll << sptr_t(0);
        QTest::newRow("near the end") << 290000ll << sptr_t(-1);
    }

    // The text comes together by moving the widget's gap to the nearer end, never by copying.
    void contents_whole_wherever_the_last_edit_was()
    {
        QFETCH(qint64, edit_at);
        QFETCH(sptr_t, gap_after);
        TextArea area;
        QByteArray text;
        while (text.size() < 300 * 1000)
            text += PIECES[text.size() % 7];
        area.insert_utf8(0, text);
        area.insert_utf8(edit_at, "\xE4\xB8\xAD");
        text.insert(edit_at, "\xE4\xB8\xAD");
        QCOMPARE(area.bytes(0, area.byte_length()), text);
        // In two pieces without moving anything; whole, with the move told beforehand, once.
        const sptr_t gap = area.send(SCI_GETGAPPOSITION);
        const auto [before, after] = area.pieces();
        QCOMPARE(before.toByteArray() + after.toByteArray(), text);
        QCOMPARE(area.send(SCI_GETGAPPOSITION), gap);
        const quint64 revision = area.revision();
        QSignalSpy moving(&area, &TextArea::buffer_about_to_change);
        QCOMPARE(area.contents().toByteArray(), text);
        QCOMPARE(area.send(SCI_GETGAPPOSITION), gap_after < 0 ? area.byte_length() : gap_after);
        QCOMPARE(area.contents().toByteArray(), text);
        QCOMPARE(moving.size(), 1);
        QCOMPARE(area.revision(), revision);
    }

    void replaces_a_range_as_one_step_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("caret");
        QTest::addColumn<QByteArray>("expected");

        // The text before: "one caf\xC3\xA9 three" then " four" typed as a step of its own.
        QTest::newRow("shorter") << 4ll << 9ll << QByteArray("\xE4\xB8\xAD") << 7ll
                                 << QByteArray("one \xE4\xB8\xAD three four");
        QTest::newRow("to nothing") << 0ll << 4ll << QByteArray() << -1ll
                                    << QByteArray("caf\xC3\xA9 three four");
        QTest::newRow("into an empty range") << 3ll << 3ll << QByteArray("\xF0\x9F\x98\x80")
                                             << 7ll
                                             << QByteArray("one\xF0\x9F\x98\x80 caf\xC3\xA9 three four");
        // Past the room the buffer has: it grows once.
        const QByteArray large(3 * quillet::EDIT_ROOM_BYTES, 'x');
        QTest::newRow("far longer") << 0ll << 99ll << large << 0ll << large;
    }

    void replaces_a_range_as_one_step()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, caret);
        QFETCH(QByteArray, expected);

        TextArea area;
        area.insert_utf8(0, "one caf\xC3\xA9 three");
        area.break_undo_step();
        area.insert_utf8(area.byte_length(), " four");
        QCoreApplication::sendPostedEvents(&area, QEvent::MetaCall); // their reports
        const QByteArray before = area.utf8();
        const sptr_t caret_before = area.send(SCI_GETCURRENTPOS);
        QSignalSpy changes(&area, &TextArea::content_changed);
        QSignalSpy moving(&area, &TextArea::buffer_about_to_change);

        QVERIFY(area.replace_bytes(start, end, bytes, caret));
        QCOMPARE(changes.size(), 1);
        QVERIFY(!moving.isEmpty());
        QCOMPARE(area.utf8(), expected);
        QCOMPARE(area.char_count(), qint64(QString::fromUtf8(expected).toUcs4().size()));
        if (caret >= 0)
            QCOMPARE(area.send(SCI_GETCURRENTPOS), sptr_t(caret));
        else
            QCOMPARE(area.send(SCI_GETCURRENTPOS), caret_before);

        // One step back and forth; the step before it is still its own.
        area.undo();
        QCOMPARE(area.utf8(), before);
        QCOMPARE(area.char_count(), qint64(QString::fromUtf8(before).toUcs4().size()));
        area.redo();
        QCOMPARE(area.utf8(), expected);
        area.undo();
        area.undo();
        QCOMPARE(area.utf8(), QByteArray("one caf\xC3\xA9 three"));
    }

    // Many ranges, empty ones among them, made one by one from the last: still one step, one
    // change and one change told to assistive technology, with the count and the offsets right.
    void replaces_many_ranges_as_one_step()
    {
        TextArea area;
        const QByteArray text("ab caf\xC3\xA9 ab\n\xF0\x9F\x98\x80" "ab ab");
        area.insert_utf8(0, text);
        area.break_undo_step();
        QCoreApplication::sendPostedEvents(&area, QEvent::MetaCall);
        struct Range {
            qint64 start;
            qint64 end;
            QByteArray bytes;
        };
        // Each "ab" to a longer, a multi-byte or no word, and a word put before the line end.
        const std::vector<Range> ranges{{0, 2, "xyz"},   {9, 11, "\xE4\xB8\xAD"},
                                        {11, 11, "!"},   {16, 18, ""},
                                        {19, 21, "q"}};
        const QByteArray expected("xyz caf\xC3\xA9 \xE4\xB8\xAD!\n\xF0\x9F\x98\x80 q");
        QStringList events;
        quillet::set_accessible_event_recorder([&events](QAccessibleEvent *event) {
            if (event->type() == QAccessible::TextUpdated) {
                const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
                events << QStringLiteral("%1 -%2 +%3")
                              .arg(update->changePosition())
                              .arg(update->textRemoved(), update->textInserted());
            } else if (event->type() != QAccessible::TextCaretMoved) {
                events << QStringLiteral("event %1").arg(int(event->type()));
            }
        });
        QByteArray seen_first; // the text as the first announcement found it
        connect(&area, &TextArea::buffer_about_to_change, &area, [&] {
            if (seen_first.isNull())
                seen_first = area.bytes(0, area.byte_length());
        });
        QSignalSpy changes(&area, &TextArea::content_changed);

        QVERIFY(area.replace_ranges(
            qint64(ranges.size()),
            [&ranges](qint64 i) {
                const Range &r = ranges[size_t(i)];
                return TextArea::Replacement{r.start, r.end, r.bytes};
            },
            12));
        quillet::set_accessible_event_recorder({});
        QCOMPARE(area.utf8(), expected);
        QCOMPARE(seen_first, text);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(events, QStringList{QString::fromUtf8("0 -ab caf\xC3\xA9 ab\n\xF0\x9F\x98\x80" "ab ab"
                                                       " +xyz caf\xC3\xA9 \xE4\xB8\xAD!\n"
                                                       "\xF0\x9F\x98\x80 q")});
        QCOMPARE(area.send(SCI_GETCURRENTPOS), sptr_t(12));
        const std::vector<qint64> starts = boundaries(expected);
        QCOMPARE(area.char_count(), qint64(starts.size()) - 1);
        for (size_t i = 0; i < starts.size(); ++i)
            QCOMPARE(area.code_points().offset_of(starts[i]), qint64(i));

        // Typing after it is a step of its own; then one Undo takes all of it back.
        area.insert_utf8(area.byte_length(), "!");
        area.undo();
        QCOMPARE(area.utf8(), expected);
        area.undo();
        QCOMPARE(area.utf8(), text);
        QCOMPARE(area.char_count(), qint64(boundaries(text).size()) - 1);
        area.redo();
        QCOMPARE(area.utf8(), expected);
    }

    void a_replacement_without_the_memory_changes_nothing()
    {
        TextArea area;
        area.insert_utf8(0, "abc");
        QCoreApplication::sendPostedEvents(&area, QEvent::MetaCall);
        qint64 asked = 0;
        area.set_memory_check([&asked](qint64 bytes) {
            asked = bytes;
            return false;
        });
        QSignalSpy changes(&area, &TextArea::content_changed);
        const QByteArray longer(quillet::EDIT_ROOM_BYTES, 'y');
        QVERIFY(!area.replace_bytes(1, 2, longer));
        // Both copies the undo history keeps, and the grown buffer.
        QVERIFY(asked >= 1 + longer.size() + 3 + longer.size());
        QCOMPARE(area.utf8(), QByteArray("abc"));
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 0);
        area.undo();
        QCOMPARE(area.utf8(), QByteArray());
    }
};

QTEST_MAIN(TestTextArea)
#include "test_text_area.moc"

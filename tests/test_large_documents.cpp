// SPDX-License-Identifier: GPL-3.0-or-later
// The shortcuts the text area takes so that large documents stay quick: the clipboard holds
// the selection as UTF-8, and without a screen reader the accessible interface is a plain one.
// Each must behave exactly as the slower way did.
#include "support/app_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillet::TextArea;

// Drives a running application and its Scintilla text area through copy, cut, paste, undo, file
// opening, caret moves and an accessibility query. A test usually puts a known text, sets caret
// and anchor with raw Scintilla messages, calls the application's own action and compares bytes,
// positions and change signals. Slots ending in _data feed rows to the slot of the same name.
// Positions are UTF-8 byte offsets, whereas char_count is held against code points. The clipboard
// outlives a single application start, so the tests that inspect it clear or fill it first.
class TestLargeDocuments : public AppFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so text,
    // selection and undo history start afresh every time. A failed check here keeps the test
    // function from running.
    void init() { QVERIFY(start_app(true)); }
    void cleanup() { stop_app(); }

    void copy_and_cut_put_exactly_the_selection_on_the_clipboard_data()
    {
        // Offsets count bytes and must fall on character boundaries, because the expected text is
        // cut from the same bytes and decoded as UTF-8.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("ascii middle") << QByteArray("one two three") << 4 << 7;
        // The accented letter takes two bytes and the emoji four, so the first six characters end
        // at byte 10, just before " end".
        QTest::newRow("multi-byte and emoji")
            << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80 end") << 0 << 10;
        // Bytes 3 to 15 hold "st\nsecond\nth": the selection starts and ends in mid-line and spans
        // two line ends.
        QTest::newRow("across lines") << QByteArray("first\nsecond\nthird") << 3 << 15;
        QTest::newRow("whole text") << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC\n") << 0 << 7;
    }

    void copy_and_cut_put_exactly_the_selection_on_the_clipboard()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(int, end);
        const QByteArray expected = text.mid(start, end - start);
        put(text);
        // The text area reads through Scintilla's gap: put it inside the selection.
        area()->insert_utf8(start + 1, QByteArray());
        // The caret comes first and the anchor second, so this selects forwards from start to end.
        sci(SCI_SETSELECTION, end, start);

        // Emptied before each action, so that a copy or cut that wrote nothing could not pass on
        // what was left there earlier.
        QApplication::clipboard()->clear();
        app->copy();
        QCOMPARE(area()->utf8(), text);
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime && mime->hasText());
        QCOMPARE(mime->text(), QString::fromUtf8(expected));
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(expected));

        QApplication::clipboard()->clear();
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->cut();
        // The removal must reach listeners as one change, not as several partial ones.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(area()->utf8(), text.left(start) + text.mid(end));
        // Counted through UCS-4 because an emoji is one code point but two UTF-16 units, so
        // QString::size() would be too large.
        QCOMPARE(area()->char_count(),
                 qint64(QString::fromUtf8(text.left(start) + text.mid(end)).toUcs4().size()));
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(expected));

        // Pasted back where it came from, the text is whole again; Undo takes the paste out.
        app->paste();
        // This works without placing the caret because the cut leaves it at start, where the
        // removed bytes belong.
        QCOMPARE(area()->utf8(), text);
        app->undo();
        QCOMPARE(area()->utf8(), text.left(start) + text.mid(end));
    }

    void paste_inserts_clean_utf8_data()
    {
        QTest::addColumn<QByteArray>("clipboard");
        QTest::addColumn<QByteArray>("inserted");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
        // A carriage return with its line feed becomes one line feed, not two, and a lone carriage
        // return becomes one as well.
        QTest::newRow("line ends of every kind") << QByteArray("a\r\nb\rc\n")
                                                 << QByteArray("a\nb\nc\n");
        // Each bad byte, the stray one in the middle and the lead byte cut off at the end, becomes
        // the three-byte replacement character U+FFFD.
        QTest::newRow("malformed bytes") << QByteArray("x\xFFy\xC3")
                                         << QByteArray("x\xEF\xBF\xBDy\xEF\xBF\xBD");
        QTest::newRow("emoji and accents") << QByteArray("\xF0\x9F\x98\x80 caf\xC3\xA9")
                                           << QByteArray("\xF0\x9F\x98\x80 caf\xC3\xA9");
    }

    void paste_inserts_clean_utf8()
    {
        QFETCH(QByteArray, clipboard);
        QFETCH(QByteArray, inserted);
        put("0123456789");
        // Anchor 2 and caret 5 select "234", so the paste has to replace a selection and not
        // merely insert.
        sci(SCI_SETSELECTION, 5, 2);
        auto *mime = new QMimeData;
        // Set as raw bytes under the UTF-8 type, since setText would take a QString and the
        // malformed row could not be expressed. The clipboard takes ownership of the object.
        mime->setData(QStringLiteral("text/plain;charset=utf-8"), clipboard);
        QApplication::clipboard()->setMimeData(mime);
        QSignalSpy changes(area(), &TextArea::content_changed);

        app->paste();
        const QByteArray expected = "01" + inserted + "56789";
        QCOMPARE(area()->utf8(), expected);
        // Replacing a selection is a deletion and an insertion underneath, yet only one change may
        // be signalled.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(area()->char_count(), qint64(QString::fromUtf8(expected).toUcs4().size()));
        // Caret and anchor both end up behind the inserted bytes: for "abc" that is 2 + 3 = 5. The
        // second paste below relies on this to land right after the first.
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(2 + inserted.size()));
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(2 + inserted.size()));

        // The keyboard's Paste takes the same path; one Undo takes each paste back.
        QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(area()->utf8(), "01" + inserted + inserted + "56789");
        app->undo();
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("0123456789"));
        QCOMPARE(area()->char_count(), 10);
    }

    void cut_with_nothing_selected_leaves_text_and_clipboard_alone()
    {
        put("keep me");
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // An empty selection at byte 3 leaves cut and copy nothing to take; neither may fall back
        // to the whole line or empty the clipboard.
        sci(SCI_SETEMPTYSELECTION, 3);
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->cut();
        app->copy();
        QCOMPARE(area()->utf8(), QByteArray("keep me"));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void a_rectangular_cut_still_pastes_as_a_rectangle()
    {
        put("abcd\nefgh\nijkl");
        // Byte 1 is column 1 of the first line and byte 13 is column 3 of the third, so the
        // rectangle covers "bc", "fg" and "jk".
        sci(SCI_SETRECTANGULARSELECTIONANCHOR, 1);
        sci(SCI_SETRECTANGULARSELECTIONCARET, 13);
        QVERIFY(sci(SCI_SELECTIONISRECTANGLE));
        app->cut();
        QCOMPARE(area()->utf8(), QByteArray("ad\neh\nil"));
        // The caret goes back to the rectangle's top left corner. A plain paste would put all
        // three pieces in at this one point instead of one on each line.
        sci(SCI_SETEMPTYSELECTION, 1);
        app->paste();
        QCOMPARE(area()->utf8(), QByteArray("abcd\nefgh\nijkl"));
    }

    void undo_after_opening_a_large_file_steps_back_to_the_text_before()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Larger than one read piece, so the load takes several appends.
        QByteArray large;
        // The running number makes each line different, so a piece that was lost, repeated or
        // swapped would show in the comparison. The multi-byte characters give a piece boundary
        // the chance to fall inside one.
        for (int line = 0; large.size() < 9 * 1024 * 1024; ++line)
            large += "line " + QByteArray::number(line) + " caf\xC3\xA9 \xF0\x9F\x98\x80\n";
        const QString path = folder.filePath(QStringLiteral("large.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(large), large.size());
        // Closed before the application opens the path, so that buffered bytes are on disk.
        file.close();

        put("what stood before");
        // The file choice and the answer about unsaved text are prepared first, because open_file
        // is checked as soon as it returns.
        fake->open_answers.enqueue(path);
        answer_dont_save();
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->open_file();
        // However many appends the load takes, listeners hear of one change.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(area()->byte_length(), large.size());
        QVERIFY(area()->contents() == QByteArrayView(large));
        QCOMPARE(area()->char_count(), qint64(QString::fromUtf8(large).toUcs4().size()));

        // The history holds the emptying and the load as two steps, as for a small file.
        app->undo();
        QCOMPARE(area()->byte_length(), 0);
        app->undo();
        // One signal for the load and one for each of the two undo steps.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(area()->utf8(), QByteArray("what stood before"));
        QCOMPARE(area()->char_count(), 17);
        app->redo();
        app->redo();
        QCOMPARE(area()->byte_length(), large.size());
        QCOMPARE(area()->char_count(), qint64(QString::fromUtf8(large).toUcs4().size()));
    }

    void open_shows_the_cursor_at_the_end_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::newRow("word wrap off") << false;
        QTest::newRow("word wrap on") << true;
    }

    void open_shows_the_cursor_at_the_end()
    {
        QFETCH(bool, wrap);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QByteArray lines;
        for (int line = 0; line < 5000; ++line)
            lines += "line " + QByteArray::number(line) + " of a text taller than the view\n";
        const QString path = folder.filePath(QStringLiteral("tall.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The last line has 400 characters and no line end, so with word wrap the end of the text
        // can lie several rows below the start of its line.
        QCOMPARE(file.write(lines + QByteArray(400, 'w')), lines.size() + 400);
        file.close();
        if (wrap) {
            app->wrap_var = true;
            app->toggle_wrap();
        }

        fake->open_answers.enqueue(path);
        app->open_file();
        QCOMPARE(sci(SCI_GETCURRENTPOS), area()->byte_length());
        QCOMPARE(sci(SCI_GETANCHOR), area()->byte_length());
        // Scintilla gives the top of the caret's row, so the row height is added to make sure the
        // whole row fits in the view and not just its upper edge.
        const auto cursor_in_view = [this] {
            const sptr_t caret = sci(SCI_GETCURRENTPOS);
            const QPoint at(int(sci(SCI_POINTXFROMPOSITION, 0, caret)),
                            int(sci(SCI_POINTYFROMPOSITION, 0, caret)));
            return area()->viewport()->rect().contains(at)
                   && at.y() + sci(SCI_TEXTHEIGHT, 0) <= area()->viewport()->height();
        };
        // As drawn: with word wrap on, the rows a line takes are counted as it is drawn.
        QVERIFY(wait_for_view());
        QVERIFY(cursor_in_view());
    }

    void typing_after_open_does_not_move_the_text_buffer()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(300 * 1000, 'a') + "\nlast line") > 0);
        file.close();

        fake->open_answers.enqueue(path);
        app->open_file();
        // A buffer that is reallocated lives at a new address, and the old one was copied
        // whole while both were held.
        const auto buffer_start = [this] {
            // Asks for one byte at position 0, which gives the address of the text's first byte; a
            // longer range could make Scintilla move its gap to join the bytes.
            return sci(SCI_GETRANGEPOINTER, 0, 1);
        };
        const sptr_t before = buffer_start();
        QTest::keyClicks(area(), QStringLiteral("typed at the end"));
        // Also shows that opening left the caret at the end, where the keys are typed.
        QVERIFY(area()->utf8().endsWith("last linetyped at the end"));
        QCOMPARE(buffer_start(), before);
    }

    void the_caret_stays_lit_on_a_very_long_line()
    {
        const sptr_t blinking = sci(SCI_GETCARETPERIOD);
        // A period of 0 means a caret that does not blink, so the table below could not tell the
        // two states apart if this were 0 from the start.
        QVERIFY(blinking > 0);
        const QByteArray long_line(400 * 1024, 'w');
        put("short\n" + long_line + "\nshort again");
        // "short\n" takes six bytes, so the long line starts at byte 6.
        const sptr_t long_start = 6;
        const struct {
            sptr_t position;
            sptr_t period;
        } moves[] = {
            {2, blinking},                                 // on a short line
            {long_start + 10, 0},                          // into the long one
            {long_start + long_line.size(), 0},            // at its end
            {long_start + long_line.size() + 3, blinking}, // on the last line
            {0, blinking},
        };
        for (const auto &move : moves) {
            sci(SCI_GOTOPOS, static_cast<uptr_t>(move.position));
            // Scintilla reports the move with the next paint.
            QTRY_COMPARE(sci(SCI_GETCARETPERIOD), move.period);
        }
    }

    void up_on_the_first_line_goes_to_the_start_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("expected_caret");
        QTest::addColumn<int>("expected_anchor");
        QTest::newRow("one long line") << QByteArray(300 * 1024, 'w') << 200 * 1024 << false
                                       << 0 << 0;
        QTest::newRow("with Shift, selecting") << QByteArray("one line") << 5 << true << 0 << 5;
        // Byte 10 is column 3 of the second line, which starts at byte 7, so Up lands on byte 3
        // and not on 0.
        QTest::newRow("second line: one line up") << QByteArray("abcdef\nabcdef") << 10
                                                  << false << 3 << 3;
    }

    // Scintilla would lay out the whole line to find that there is no line above it.
    void up_on_the_first_line_goes_to_the_start()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, caret);
        QFETCH(bool, shift);
        QFETCH(int, expected_caret);
        QFETCH(int, expected_anchor);
        put(text);
        // Sets caret and anchor together, so with Shift the anchor stays at the starting byte and
        // without it both move.
        sci(SCI_GOTOPOS, static_cast<uptr_t>(caret));
        area()->setFocus();
        QTest::keyClick(area(), Qt::Key_Up, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(expected_caret));
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(expected_anchor));
        QCOMPARE(area()->utf8(), text);
    }

    void the_text_area_is_an_editable_text_to_accessibility()
    {
        area()->setFocus();
        // Qt keeps ownership of the interface, so the test does not delete it.
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(area());
        QVERIFY(interface);
        QCOMPARE(interface->object(), static_cast<QObject *>(area()));
        QCOMPARE(interface->role(), QAccessible::EditableText);
        QVERIFY(interface->isValid());
    }
};

QTEST_MAIN(TestLargeDocuments)
#include "test_large_documents.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The text area as assistive technology reads and edits it: offsets in code points, clamped
// ranges, character boxes, selection and caret, editing, the events each change sends, the
// limit on the text any answer carries, and words that agree with Ctrl+Left and Ctrl+Right.
#include "support/app_fixture.h"

#include "document/text/accessible_text_events.h"
#include "document/text/text_area_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "Hello", line end, "café 😀 中文", line end, "end": 19 code points, 27 UTF-8 bytes.
const QString MIXED = QStringLiteral("Hello\ncaf\u00e9 \U0001F600 \u4e2d\u6587\nend");

// Counts code points, not QString units: toUcs4 joins a surrogate pair into one value. "a😀" has a
// size() of 3 but counts as 2 here, which is the unit all the expected offsets below are in.
int code_points(const QString &text)
{
    return int(text.toUcs4().size());
}

// Held as an int because the offsets of QAccessibleTextInterface are ints, so the sums and
// comparisons below stay in one signed type.
constexpr int LIMIT = int(quillet::MAX_ACCESSIBLE_TEXT_CHARS);
const QString EMOJI = QStringLiteral("\U0001F600");

// A document longer than the limit whose last character within it is an emoji, and whose
// first line ends after the limit: LIMIT + 8 code points.
QString beyond_the_limit()
{
    // The emoji stands at offset LIMIT - 1, so an answer cut at LIMIT code points ends with it,
    // while a cut at LIMIT UTF-16 units would split its pair. After it come é, b, c, d, the line
    // end and "end", 8 in all. The first line thus runs to LIMIT + 5, its line end included.
    return QString(LIMIT - 1, u'a') + EMOJI + QStringLiteral("\u00e9bcd\nend");
}

// `count` code points of `text` from `from`.
QString code_points_of(const QString &text, int from, int count)
{
    // Slices an array of whole code points, so a cut can never fall inside a surrogate pair. It is
    // worked out apart from the accessible interface, which makes it a fair reference for its
    // answers.
    const QList<uint> all = text.toUcs4();
    // A count that reaches past the end is cut to what is left. `from` must not lie beyond the
    // text, or the count would turn negative, and fromUcs4 takes a negative size to mean a
    // zero-terminated string.
    count = std::min(count, int(all.size()) - from);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(all.constData()) + from, count);
}

// One line per event, in the terms a screen reader gets: offsets and lengths in characters.
QString describe(QAccessibleEvent *event)
{
    // The event's type decides which subclass it is, so each static_cast below holds only inside
    // its own case.
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        return QStringLiteral("insert %1 +%2 %3")
            .arg(e->changePosition()).arg(code_points(e->textInserted())).arg(e->textInserted());
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        return QStringLiteral("remove %1 -%2 %3")
            .arg(e->changePosition()).arg(code_points(e->textRemoved())).arg(e->textRemoved());
    }
    // An update carries both sides of one replacement at a single position. Replacing "bc" in
    // "abc" with "xyz" would read "update 1 -2 bc +3 xyz".
    case QAccessible::TextUpdated: {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        return QStringLiteral("update %1 -%2 %3 +%4 %5")
            .arg(e->changePosition())
            .arg(code_points(e->textRemoved())).arg(e->textRemoved())
            .arg(code_points(e->textInserted())).arg(e->textInserted());
    }
    case QAccessible::TextCaretMoved:
        return QStringLiteral("caret %1")
            .arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
    case QAccessible::TextSelectionChanged: {
        auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        return QStringLiteral("selection %1 %2").arg(e->selectionStart()).arg(e->selectionEnd());
    }
    // An event of some other type is still written down, so one that a test does not expect breaks
    // the comparison instead of passing unnoticed.
    default:
        return QStringLiteral("other %1").arg(int(event->type()));
    }
}

} // namespace

// Each test drives a running application through the interfaces Qt hands to assistive technology,
// and compares the answers with the text itself or with the events recorded. Two units meet here:
// Scintilla messages sent with sci() take byte positions, while the accessible interfaces take
// code points. Events for text changes and for caret moves come at different moments, so a test
// that reads the log has to let the view draw first.
class TestTextAccessible : public AppFixture
{
    Q_OBJECT

private:
    // Looked up again on each call. Qt keeps ownership of the interface, so a test must not delete
    // it.
    QAccessibleInterface *iface() const { return QAccessible::queryAccessibleInterface(area()); }
    QAccessibleTextInterface *text_iface() const { return iface()->textInterface(); }
    QAccessibleEditableTextInterface *editable() const { return iface()->editableTextInterface(); }

    // Replaces the whole document inside one as_one_change, then waits for a drawing. Caret and
    // selection moves caused by the setup are told by then, so a recorder set afterwards does not
    // pick them up.
    void set_text(const QString &text)
    {
        area()->as_one_change([&] {
            area()->delete_all();
            area()->insert_utf8(0, text.toUtf8());
        });
        settle();
    }

    // Lets the widget draw itself, where it tells of caret and selection moves.
    void settle() const { QVERIFY2(wait_for_view(), "the text area was not drawn"); }

    // Starts a fresh log. Call it after the setup has settled, or events of the setup land in
    // front of the expected ones. The lambda holds `this`, and cleanup() takes it out again.
    void record()
    {
        m_events.clear();
        quillet::set_accessible_event_recorder(
            [this](QAccessibleEvent *event) { m_events << describe(event); });
    }

    // Waits for a drawing after each key. Caret moves are told while drawing, so two keys without
    // a drawing between them could be told as one move.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(area(), key, modifiers);
        settle();
    }

    // Settles first, so the caret and selection events of the last action are in the log, then
    // empties the log while returning it. A second call therefore gives only what came in between.
    QStringList take()
    {
        settle();
        return std::exchange(m_events, {});
    }

    // Descriptions in the order the events were sent; the order is part of what the tests compare.
    QStringList m_events;

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so a row never sees
    // the text, the undo steps or the selection of the row before it.
    void init()
    {
        QVERIFY(start_app(true));
        app->activateWindow();
        area()->setFocus();
    }

    // Runs after each row, also after a failed one. The recorder goes first: some tests install
    // lambdas that refer to their own local variables, which are gone by now, and stopping the
    // application could still send events to them.
    void cleanup()
    {
        quillet::set_accessible_event_recorder({});
        stop_app();
    }

    void is_our_editable_text_named_after_the_document()
    {
        // The same pointer is asked for the name through typing, opening and starting a new
        // document, so the name has to be worked out at each query and not kept from the first
        // one.
        QAccessibleInterface *text = iface();
        QVERIFY(text);
        QCOMPARE(text->role(), QAccessible::EditableText);
        QVERIFY(text->textInterface());
        QVERIFY(text->editableTextInterface());
        QVERIFY(text->state().editable);
        QVERIFY(text->state().multiLine);
        QVERIFY(text->state().focusable);
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Untitled.txt"));
        type(QStringLiteral("a"));
        // The text now differs from what was saved, yet the name stays the bare file name, without
        // any sign of the change.
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Untitled.txt"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x\n");
        file.close();
        // The typed "a" has marked the document as changed. With the flag cleared, open_file() has
        // no unsaved text to deal with and goes on to the path queued in open_answers.
        app->_modified_since_save = false;
        fake->open_answers.enqueue(path);
        app->open_file();
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("notes.txt"));
        app->new_file();
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Untitled.txt"));
    }

    // A query is "text", "count", or a direction and a boundary such as "before word". For "text",
    // a and b are the ends of the range; for the boundary queries a is the offset and b is not
    // used. Rows marked -2 are answered before the test looks at start and end.
    void text_queries_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("start"); // -2: not part of the answer
        QTest::addColumn<int>("end");
        const QString hello = QStringLiteral("Hello");
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("all of it") << hello << "text" << 0 << 5 << hello << -2 << -2;
        QTest::newRow("past the end") << hello << "text" << 5 << 6 << "" << -2 << -2;
        QTest::newRow("one past the count") << hello << "text" << 0 << 6 << hello << -2 << -2;
        // Ends given the wrong way round are swapped: 2 and 1 ask for the range from 1 to 2, the
        // "e".
        QTest::newRow("reversed") << hello << "text" << 2 << 1 << "e" << -2 << -2;
        // Each end is clamped by itself: -3 becomes 0 and 2 stays, which gives "He". With both
        // ends past the text, as in the next row, both become 5 and the answer is empty.
        QTest::newRow("negative start") << hello << "text" << -3 << 2 << "He" << -2 << -2;
        QTest::newRow("both far out") << hello << "text" << 40 << 90 << "" << -2 << -2;
        QTest::newRow("to the end (-1)") << hello << "text" << 3 << -1 << "lo" << -2 << -2;
        QTest::newRow("empty document") << "" << "text" << 0 << 1 << "" << -2 << -2;
        // Tells code points from the other units: the same text has 20 UTF-16 units, because of
        // the emoji, and 27 UTF-8 bytes.
        QTest::newRow("count") << MIXED << "count" << 0 << 0 << "19" << -2 << -2;
        QTest::newRow("an emoji") << MIXED << "text" << 11 << 12 << emoji << -2 << -2;
        QTest::newRow("é") << MIXED << "text" << 9 << 10 << "\u00e9" << -2 << -2;
        QTest::newRow("中") << MIXED << "text" << 13 << 14 << "\u4e2d" << -2 << -2;
        QTest::newRow("across lines") << MIXED << "text" << 4 << 8 << "o\nca" << -2 << -2;
        QTest::newRow("char at an emoji") << MIXED << "at char" << 11 << 0 << emoji << 11 << 12;
        QTest::newRow("char at é") << MIXED << "at char" << 9 << 0 << "\u00e9" << 9 << 10;
        QTest::newRow("char at a line end") << MIXED << "at char" << 5 << 0 << "\n" << 5 << 6;
        // The offset after the last character is valid but has no character, so the answer is
        // empty and both ends stand at 5. An offset further out is clamped to the same place.
        QTest::newRow("char at the end") << hello << "at char" << 5 << 0 << "" << 5 << 5;
        QTest::newRow("char past the end") << hello << "at char" << 9 << 0 << "" << 5 << 5;
        QTest::newRow("char at -1") << hello << "at char" << -1 << 0 << "H" << 0 << 1;
        // Going back from 12 has to step over all four bytes of the emoji and give 11 to 12, not a
        // part of it.
        QTest::newRow("char before an emoji's end") << MIXED << "before char" << 12 << 0 << emoji
                                                    << 11 << 12;
        QTest::newRow("char before the start") << hello << "before char" << 0 << 0 << "" << 0 << 0;
        QTest::newRow("char before the end") << hello << "before char" << 5 << 0 << "o" << 4 << 5;
        QTest::newRow("char after 中") << MIXED << "after char" << 13 << 0 << "\u6587" << 14 << 15;
        QTest::newRow("char after the last") << hello << "after char" << 4 << 0 << "" << 5 << 5;
        QTest::newRow("line with emoji") << MIXED << "at line" << 12 << 0
                                         << "caf\u00e9 \U0001F600 \u4e2d\u6587\n" << 6 << 16;
        // A line end belongs to the line it closes: offset 5 is the "\n" of "Hello", so the line
        // runs from 0 to 6 and not from 6 on.
        QTest::newRow("line at its line end") << MIXED << "at line" << 5 << 0 << "Hello\n" << 0 << 6;
        QTest::newRow("last line at the end") << MIXED << "at line" << 19 << 0 << "end" << 16 << 19;
        QTest::newRow("line past the end") << hello << "at line" << 7 << 0 << hello << 0 << 5;
        // After a final line end there is one more line, an empty one. Offset 3 in "ab\n" lies on
        // it, so the answer is empty from 3 to 3, not "ab\n".
        QTest::newRow("empty last line") << "ab\n" << "at line" << 3 << 0 << "" << 3 << 3;
        QTest::newRow("line before") << MIXED << "before line" << 7 << 0 << "Hello\n" << 0 << 6;
        // With no line before, the answer is empty at the start of the text; with none after, as
        // two rows down, it is empty at the end, 19. Each is a valid place, not an error value.
        QTest::newRow("line before the first") << MIXED << "before line" << 2 << 0 << "" << 0 << 0;
        QTest::newRow("line after") << MIXED << "after line" << 7 << 0 << "end" << 16 << 19;
        QTest::newRow("line after the last") << MIXED << "after line" << 17 << 0 << "" << 19 << 19;
        // A word takes the blanks after it along: "café" covers 6 to 10 and the space makes it end
        // at 11, where the next word starts. Words thus cover the text without gaps.
        QTest::newRow("word with é") << MIXED << "at word" << 7 << 0 << "caf\u00e9 " << 6 << 11;
        QTest::newRow("word at the end") << MIXED << "at word" << 19 << 0 << "end" << 16 << 19;
        QTest::newRow("word and its line end") << MIXED << "at word" << 2 << 0 << "Hello\n" << 0 << 6;
        QTest::newRow("word before") << "one two three" << "before word" << 9 << 0 << "two "
                                     << 4 << 8;
        QTest::newRow("word after") << "one two three" << "after word" << 1 << 0 << "two "
                                    << 4 << 8;
        QTest::newRow("word after the last") << "one two" << "after word" << 5 << 0 << "" << 7 << 7;
        QTest::newRow("word of ideographs") << MIXED << "at word" << 14 << 0 << "\u4e2d\u6587\n"
                                            << 13 << 16;
        QTest::newRow("word with an emoji") << MIXED << "at word" << 11 << 0
                                            << "\U0001F600 " << 11 << 13;
        // Line ends count as blanks after a word. Offset 4 is on a blank line, yet it belongs to
        // the word that starts at 0 and goes on to the "t" at 6.
        QTest::newRow("word and blank lines") << "one\n\n\ntwo" << "at word" << 4 << 0
                                              << "one\n\n\n" << 0 << 6;
        QTest::newRow("word before, over a line end") << "one two\nthree" << "before word" << 8
                                                      << 0 << "two\n" << 4 << 8;
        QTest::newRow("word after, over a blank line") << "one\n\ntwo" << "after word" << 1
                                                       << 0 << "two" << 5 << 8;
        // Punctuation makes a word of its own: the dots start at 3, right after "foo", and take
        // the space at 6 along.
        QTest::newRow("word of punctuation") << "foo... bar" << "at word" << 4 << 0 << "... "
                                             << 3 << 7;
        QTest::newRow("whole text") << MIXED << "at none" << 3 << 0 << MIXED << 0 << 19;
    }

    void text_queries()
    {
        QFETCH(QString, document);
        QFETCH(QString, query);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QString, answer);
        QFETCH(int, start);
        QFETCH(int, end);
        set_text(document);
        QAccessibleTextInterface *text = text_iface();
        // The answer column holds strings, so the count is compared as one; start and end mean
        // nothing here.
        if (query == QLatin1String("count")) {
            QCOMPARE(QString::number(text->characterCount()), answer);
            return;
        }
        if (query == QLatin1String("text")) {
            // As Qt's bridge passes it on: -1 as the end means the whole text.
            QCOMPARE(text->text(a, b == -1 ? text->characterCount() : b), answer);
            return;
        }
        const QStringList words = query.split(u' ');
        const QHash<QString, QAccessible::TextBoundaryType> boundaries{
            {"char", QAccessible::CharBoundary}, {"word", QAccessible::WordBoundary},
            {"line", QAccessible::LineBoundary}, {"none", QAccessible::NoBoundary}};
        const QAccessible::TextBoundaryType boundary = boundaries.value(words[1]);
        // No row expects -9, so an answer that leaves the ends unset fails the comparison instead
        // of matching by chance.
        int s = -9, e = -9;
        QString got;
        if (words[0] == QLatin1String("at"))
            got = text->textAtOffset(a, boundary, &s, &e);
        else if (words[0] == QLatin1String("before"))
            got = text->textBeforeOffset(a, boundary, &s, &e);
        else
            got = text->textAfterOffset(a, boundary, &s, &e);
        QCOMPARE(got, answer);
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }

    void offsets_agree_in_any_order_and_after_edits()
    {
        // With its line ends turned into blanks, MIXED is one line of 19 code points. Two of them
        // with a line end between make 39, so offset 19 is that line end, 20 starts the second
        // line and 38 is the last character.
        QString line = MIXED;
        line.replace(u'\n', u' ');
        set_text(line + u'\n' + line);
        QAccessibleTextInterface *text = text_iface();
        const QList<uint> chars = (line + u'\n' + line).toUcs4();
        // Back and forth on one line and across lines, each answer against the text itself.
        const int order[] = {30, 2, 11, 12, 13, 19, 0, 38, 20, 31, 11, 10, 25, 24, 37, 1};
        // The second round repeats every lookup after an insertion and a deletion, so offsets
        // remembered in the first round give wrong answers if the edits did not move them.
        for (int round = 0; round < 2; ++round) {
            for (int i : order) {
                const char32_t c = chars.at(i);
                const QString expected = QString::fromUcs4(&c, 1);
                QCOMPARE(text->text(i, i + 1), expected);
                text->setCursorPosition(i);
                QCOMPARE(text->cursorPosition(), i);
            }
            // An edit before the points known so far moves them all.
            text->setCursorPosition(3);
            // The caret goes from 3 to 4 although the emoji takes four bytes. Deleting 3 to 4 then
            // removes it whole and restores the text, so `chars` still holds for the next round.
            type(QStringLiteral("\U0001F600"));
            QCOMPARE(text->cursorPosition(), 4);
            editable()->deleteText(3, 4);
        }
    }

    void each_character_has_its_own_box_and_is_found_at_it()
    {
        set_text(MIXED);
        QAccessibleTextInterface *text = text_iface();
        const int count = text->characterCount();
        QRect previous;
        // Goes one past the last character: the end of the text needs a box too, since the caret
        // can stand there.
        for (int i = 0; i <= count; ++i) {
            const QRect box = text->characterRect(i);
            QVERIFY2(box.width() > 0 && box.height() > 0, qPrintable(QString::number(i)));
            // The bounds check has to come first, as at(count) would be out of range. Line ends
            // are left out, as the centre of their box is not required to lead back to them.
            if (i < count && MIXED.toUcs4().at(i) != U'\n')
                QCOMPARE(text->offsetAtPoint(box.center()), i);
            // Boxes with the same top are on one line and must follow each other from left to
            // right. QRect::right() is left + width - 1, so a box from 10 with width 8 ends at 17,
            // and the next may start at 17 or later.
            if (i > 0 && previous.top() == box.top())
                QVERIFY2(box.left() >= previous.right(), qPrintable(QString::number(i)));
            previous = box;
        }
        // Line two starts below line one, at the left edge.
        QVERIFY(text->characterRect(6).top() > text->characterRect(0).top());
        QCOMPARE(text->characterRect(6).left(), text->characterRect(0).left());
        // Out of range, the box is the nearest end's; far away, no character is there.
        QCOMPARE(text->characterRect(-5), text->characterRect(0));
        // The box at `count` is the one at the end of the text, so a query beyond it gets the
        // caret's last possible place instead of an empty rectangle.
        QCOMPARE(text->characterRect(count + 7), text->characterRect(count));
        QCOMPARE(text->offsetAtPoint(area()->viewport()->mapToGlobal(QPoint(-50, -50))), -1);
    }

    void selection_and_caret_in_characters()
    {
        set_text(MIXED);
        QAccessibleTextInterface *text = text_iface();
        QCOMPARE(text->selectionCount(), 0);
        int s = 0, e = 0;
        text->selection(0, &s, &e);
        // Without a selection the start is reported as -1, which no real offset can be.
        QCOMPARE(s, -1);
        text->setSelection(0, 13, 11); // reversed
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &s, &e);
        QCOMPARE(s, 11);
        QCOMPARE(e, 13);
        QCOMPARE(QString::fromUtf8(selected()), QStringLiteral("\U0001F600 "));
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);
        // The end is clamped from 99 to 19, which leaves "end", the characters 16 to 18.
        text->addSelection(16, 99);
        QCOMPARE(text->selectionCount(), 1);
        QCOMPARE(selected(), QByteArray("end"));
        text->setCursorPosition(12);
        QCOMPARE(text->cursorPosition(), 12);
        QCOMPARE(text->selectionCount(), 0);
        // Offset 12 is byte 16: 6 for "Hello" and its line end, 5 for "café", 1 for the blank and
        // 4 for the emoji. This shows that the caret really stands after the emoji, not only that
        // the interface reports it so.
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(QStringLiteral("Hello\ncaf\u00e9 \U0001F600").toUtf8().size()));
        text->setCursorPosition(-4);
        QCOMPARE(text->cursorPosition(), 0);
        text->setCursorPosition(500);
        QCOMPARE(text->cursorPosition(), 19);
    }

    void editing_is_one_undoable_change_each()
    {
        set_text(QStringLiteral("Hello"));
        // Counts how often the text area tells of a change. An edit made of several steps inside,
        // such as a replacement, must still raise the count by just one.
        QSignalSpy changes(area(), &quillet::TextArea::content_changed);
        QAccessibleEditableTextInterface *edit = editable();
        // The "\r\n" goes in as the document's "\n", one character. The text is then "Hello
        // é😀\nx", with é at 6, the emoji at 7 and the line end at 8, which is where the next
        // deletion gets its range.
        edit->insertText(5, QStringLiteral(" \u00e9\U0001F600\r\nx"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(QString::fromUtf8(area()->utf8()), QStringLiteral("Hello \u00e9\U0001F600\nx"));
        QVERIFY(app->_modified_since_save);
        edit->deleteText(8, 6); // reversed: "é😀"
        QCOMPARE(changes.size(), 2);
        QCOMPARE(QString::fromUtf8(area()->utf8()), QStringLiteral("Hello \nx"));
        edit->replaceText(0, 5, QStringLiteral("\u4e2d"));
        QCOMPARE(changes.size(), 3);
        QCOMPARE(QString::fromUtf8(area()->utf8()), QStringLiteral("\u4e2d \nx"));
        // "中 \nx" has 4 characters, so 400 is clamped to 4 and only the "x" goes.
        edit->deleteText(3, 400);
        QCOMPARE(QString::fromUtf8(area()->utf8()), QStringLiteral("\u4e2d \n"));
        QCOMPARE(text_iface()->characterCount(), 3);
        // Four edits were made, so four undos must lead back exactly to "Hello". An edit that took
        // two undo steps would leave the text short of it.
        for (int i = 0; i < 4; ++i)
            app->undo();
        QCOMPARE(area()->utf8(), QByteArray("Hello"));
    }

    void change_events_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("typing") << "type"
                                << QStringList{"insert 0 +1 a", "caret 1",
                                               "insert 1 +1 \U0001F600", "caret 2",
                                               "insert 2 +1 \u00e9", "caret 3"};
        // The selection "wérld" is 5 characters from offset 6. Once it is gone the caret stands at
        // 6, and the selection event tells the empty range "6 6", so a reader learns that nothing
        // is selected any more.
        QTest::newRow("deleting a selection")
            << "delete selection" << QStringList{"remove 6 -5 w\u00e9rld", "caret 6", "selection 6 6"};
        QTest::newRow("undo of typing") << "undo" << QStringList{"remove 3 -3 x\U0001F600z", "caret 3"};
        QTest::newRow("paste") << "paste"
                               << QStringList{"insert 3 +4 \u4e2d\n\U0001F600!", "caret 7"};
        // Pasting over "bc" is told as one update, not as a removal and an insertion. The 4 new
        // characters start at 1, so the caret ends at 5.
        QTest::newRow("paste over a selection")
            << "paste over" << QStringList{"update 1 -2 bc +4 \u4e2d\n\U0001F600!", "caret 5",
                                           "selection 5 5"};
        QTest::newRow("a range replaced") << "replace range"
                                          << QStringList{"update 1 -2 \u4e2db +2 \U0001F600\u00e9",
                                                         "caret 3"};
        // In "a😀c" the caret starts at 3. Left goes to 2 with nothing selected, so no selection
        // event follows; the two Shift+Left then select back from 2, to 1 and to 0, over the emoji
        // in one step. End drops the selection, which is told as "3 3".
        QTest::newRow("cursor moves")
            << "move" << QStringList{"caret 2", "caret 1", "selection 1 2", "caret 0",
                                     "selection 0 2", "caret 3", "selection 3 3"};
    }

    void change_events()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        if (scenario == QLatin1String("type")) {
            record();
            // One key at a time, as a person types: each caret move is told.
            for (const QString &one : {QStringLiteral("a"), QStringLiteral("\U0001F600"),
                                       QStringLiteral("\u00e9")}) {
                type(one);
                settle();
            }
        } else if (scenario == QLatin1String("delete selection")) {
            set_text(QStringLiteral("Hello w\u00e9rld"));
            // SCI_SETSEL takes bytes: é has two of them, so the end is 12 here, while the same
            // place is offset 11 for a reader.
            sci(SCI_SETSEL, 6, QByteArray("Hello w\xc3\xa9rld").size());
            settle();
            record();
            key(Qt::Key_Backspace);
        } else if (scenario == QLatin1String("undo")) {
            set_text(QStringLiteral("abc"));
            sci(SCI_GOTOPOS, 3);
            settle();
            type(QStringLiteral("x\U0001F600z"));
            settle();
            record();
            key(Qt::Key_Z, Qt::ControlModifier);
        } else if (scenario.startsWith(QLatin1String("paste"))) {
            // Both paste rows share this branch; they differ only in whether "bc" is selected or
            // the caret stands after the "c".
            set_text(QStringLiteral("abc"));
            if (scenario == QLatin1String("paste over"))
                sci(SCI_SETSEL, 1, 3);
            else
                sci(SCI_GOTOPOS, 3);
            settle();
            QApplication::clipboard()->setText(QStringLiteral("\u4e2d\n\U0001F600!"));
            record();
            key(Qt::Key_V, Qt::ControlModifier);
        } else if (scenario == QLatin1String("replace range")) {
            set_text(QStringLiteral("a\u4e2dbc"));
            record();
            // The range is in bytes: in "a中bc" bytes 1 to 3 are 中 and byte 4 is "b", so 1 to 5
            // takes two characters out.
            area()->replace_bytes(1, 5, "\xF0\x9F\x98\x80\xC3\xA9", 7);
        } else {
            set_text(QStringLiteral("a\U0001F600c"));
            // "a" and the emoji are 5 bytes, and 1 more for the "c" puts the caret at the end of
            // the text.
            sci(SCI_GOTOPOS, QByteArray("a\xf0\x9f\x98\x80").size() + 1);
            settle();
            record();
            key(Qt::Key_Left);
            key(Qt::Key_Left, Qt::ShiftModifier);
            key(Qt::Key_Left, Qt::ShiftModifier);
            key(Qt::Key_End);
        }
        const QStringList got = take();
        // Compared as joined strings, so a failure prints both sequences whole and a missing or
        // extra event shows in its place.
        QCOMPARE(got.join(u'|'), expected.join(u'|'));
    }

    void known_offsets_are_kept_only_while_a_reader_is_there()
    {
        set_text(MIXED);
        // Without a reader, setting the text keeps no marks, the remembered pairs of places that
        // speed up offset lookups, so plain editing does not pay for them.
        QCOMPARE(area()->code_points().mark_count(), 0);
        QAccessible::setActive(true); // what Qt's bridge tells when a screen reader comes
        QVERIFY(area()->code_points().mark_count() > 0);
        sci(SCI_DOCUMENTEND);
        type(QStringLiteral("\U0001F600"));
        // The typed emoji adds one character, from 19 to 20, and has to be counted although the
        // marks were set before it came.
        QCOMPARE(text_iface()->characterCount(), 20);
        QCOMPARE(text_iface()->text(19, 20), QStringLiteral("\U0001F600"));
        // The switch holds for the whole process, not for this window. Turning it off here also
        // leaves the tests that follow without an active reader, which no_events_without_a_reader
        // counts on.
        QAccessible::setActive(false);
        QCOMPARE(area()->code_points().mark_count(), 0);
        // A query still answers; it starts keeping them again.
        QCOMPARE(text_iface()->text(11, 12), QStringLiteral("\U0001F600"));
    }

    // Lines of mixed widths over several mark spacings, edited across the known offsets:
    // every answer is checked against the text itself.
    void offsets_stay_right_in_a_large_text_through_edits()
    {
        QString line = QStringLiteral("ab\u00e9 \u4e2d\U0001F600 xyz, ");
        QString reference;
        // Each line ends with the length of the text before it, so lines differ in content and in
        // width, and an answer taken from the wrong line does not match. The size counts UTF-16
        // units.
        while (reference.size() < 300000)
            reference += line + QString::number(reference.size()) + u'\n';
        set_text(reference);
        QAccessibleTextInterface *text = text_iface();
        QList<uint> chars = reference.toUcs4();
        auto check = [&](const char *when) {
            QCOMPARE(text->characterCount(), int(chars.size()));
            for (int i = 0; i < 40; ++i) {
                // Multiplying by a large odd number and taking the remainder scatters the 40
                // places over the text, the same ones in every run for a given length. The product
                // needs 64 bits: 39 times the factor is over 100 thousand million.
                const int at = int((quint64(i) * 2654435761u) % quint64(chars.size()));
                const char32_t c = chars.at(at);
                QVERIFY2(text->text(at, at + 1) == QString::fromUcs4(&c, 1),
                         qPrintable(QStringLiteral("%1 at %2").arg(when).arg(at)));
                text->setCursorPosition(at);
                QCOMPARE(text->cursorPosition(), at);
            }
        };
        check("at first");
        // Without several marks the edits below would not cross any, and the checks would pass
        // without testing what they are for.
        QVERIFY(area()->code_points().mark_count() > 4);
        // Insert far in, delete across marks, undo, and type at the start.
        const int middle = int(chars.size() / 2);
        editable()->insertText(middle, QStringLiteral("\U0001F600\u00e9"));
        // Both go in at the same index, so the later one ends up in front: é first and then the
        // emoji gives "😀é", the order in which the text was inserted.
        chars.insert(middle, 0xE9);
        chars.insert(middle, 0x1F600);
        check("after an insertion");
        editable()->deleteText(1000, 150000);
        // deleteText takes a start and an end, remove() a start and a count, hence 150000 - 1000 =
        // 149000.
        chars.remove(1000, 149000);
        check("after a deletion across marks");
        app->undo();
        // One undo must take back only the deletion. The insertion before it is still there to
        // undo, so the reference is read again from the document's bytes and not from the first
        // text.
        QVERIFY(app->text->can_undo());
        chars = QString::fromUtf8(area()->utf8()).toUcs4();
        check("after undo");
        text->setCursorPosition(0);
        // A character at the very start moves every known place by one character and by three
        // bytes, so a mark that is not moved shows up at once.
        type(QStringLiteral("\u4e2d"));
        chars.prepend(0x4e2d);
        check("after typing at the start");
    }

    // Each answer that carries text carries at most the limit's worth, from where it was
    // asked for; its ends, the count and the caret stay exact.
    void answers_are_bounded_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("start"); // -2: not part of the answer
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("from"); // where the expected text starts, in code points
        QTest::addColumn<int>("chars");
        const int count = LIMIT + 8;
        QTest::newRow("all of it") << "text" << 0 << -1 << -2 << -2 << 0 << LIMIT;
        // The cut is counted from where the query starts: of the LIMIT + 6 characters from offset
        // 2 on, the first LIMIT come back.
        QTest::newRow("from further in") << "text" << 2 << -1 << -2 << -2 << 2 << LIMIT;
        // The limit is on the length of an answer, not on offsets. This range reaches past offset
        // LIMIT but has only 3 characters, so it comes whole.
        QTest::newRow("a short range at the limit")
            << "text" << LIMIT - 2 << LIMIT + 1 << -2 << -2 << LIMIT - 2 << 3;
        // The ends tell the real line, 0 to LIMIT + 5, although the text given stops at LIMIT
        // characters. A reader can ask for the rest from there.
        QTest::newRow("the long first line") << "at line" << 5 << 0 << 0 << LIMIT + 5 << 0 << LIMIT;
        QTest::newRow("the line before the last")
            << "before line" << LIMIT + 6 << 0 << 0 << LIMIT + 5 << 0 << LIMIT;
        QTest::newRow("the last line") << "at line" << LIMIT + 6 << 0 << LIMIT + 5 << count
                                       << LIMIT + 5 << 3;
        QTest::newRow("no boundary") << "at none" << 7 << 0 << 0 << count << 0 << LIMIT;
    }

    void answers_are_bounded()
    {
        QFETCH(QString, query);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, from);
        QFETCH(int, chars);
        const QString document = beyond_the_limit();
        set_text(document);
        QAccessibleTextInterface *text = text_iface();
        QCOMPARE(text->characterCount(), LIMIT + 8);
        QString got;
        // The "text" query has no ends to fill in, so these stay at -2 and match the rows that
        // carry it.
        int s = -2, e = -2;
        if (query == QLatin1String("text")) {
            got = text->text(a, b == -1 ? text->characterCount() : b);
        } else {
            const auto boundary = query.endsWith(QLatin1String("none")) ? QAccessible::NoBoundary
                                                                        : QAccessible::LineBoundary;
            got = query.startsWith(QLatin1String("before"))
                      ? text->textBeforeOffset(a, boundary, &s, &e)
                      : text->textAtOffset(a, boundary, &s, &e);
        }
        QCOMPARE(s, start);
        QCOMPARE(e, end);
        QCOMPARE(code_points(got), chars);
        // The count was compared before this, and each row expects at least 3 characters, so
        // back() below is never called on an empty string.
        QCOMPARE(got, code_points_of(document, from, chars));
        // The emoji at the limit comes whole or not at all: never half of its pair.
        QVERIFY(!got.back().isHighSurrogate());
        if (from == 0 && chars == LIMIT)
            QVERIFY(got.endsWith(EMOJI));
    }

    void a_huge_change_is_announced_with_its_beginning()
    {
        put("xy");
        settle();
        QStringList removed;
        QStringList inserted;
        QList<int> positions;
        // The lambda refers to the three lists above, so it must not be called after this test
        // returns; cleanup() removes it.
        quillet::set_accessible_event_recorder([&](QAccessibleEvent *event) {
            if (event->type() == QAccessible::TextUpdated) {
                auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
                positions << e->changePosition();
                removed << e->textRemoved();
                inserted << e->textInserted();
            }
        });
        // Open's way, as one change and here one undo step: everything out, the new text in.
        const QByteArray text = beyond_the_limit().toUtf8();
        area()->as_one_change([&] {
            sci(SCI_BEGINUNDOACTION);
            area()->delete_all();
            // The text is cut by bytes, and half of it lies within the run of one-byte "a", so no
            // character is split between the two insertions. With the deletion these are three
            // changes to the document, yet only one event may come of them.
            area()->insert_utf8(0, text.left(text.size() / 2));
            area()->insert_utf8(text.size() / 2, text.mid(text.size() / 2));
            sci(SCI_ENDUNDOACTION);
        });
        const QString head = QString(LIMIT - 1, u'a') + EMOJI;
        // One position means that one update was sent. It starts at 0 and carries only the first
        // LIMIT characters, with the emoji whole at the end.
        QCOMPARE(positions, QList<int>{0});
        QCOMPARE(removed, QStringList{"xy"});
        QCOMPARE(inserted, QStringList{head});
        // And back: what goes is told with its beginning too.
        app->undo();
        settle();
        QCOMPARE(positions, (QList<int>{0, 0}));
        // value(1) gives an empty string if the second event is missing, so the comparison fails
        // plainly instead of reading past the list.
        QCOMPARE(removed.value(1), head);
        QCOMPARE(inserted.value(1), QStringLiteral("xy"));
    }

    // An Undo or a Redo of a change in several places (a Replace All) tells one change, from
    // the first place to the end of the last, not one for each place.
    void an_undo_in_several_places_is_one_change()
    {
        set_text(QStringLiteral("one a two a three a four"));
        // Byte positions of the three single "a" in the text as it is before any replacement. They
        // are not corrected for the growth by one byte at each place, which replace_ranges has to
        // allow for.
        const qint64 places[] = {4, 10, 18};
        QVERIFY(area()->replace_ranges(3, [&](qint64 i) {
            return quillet::TextArea::Replacement{places[i], places[i] + 1, "bb"};
        }));
        settle();
        QStringList changes;
        quillet::set_accessible_event_recorder([&](QAccessibleEvent *event) {
            if (event->type() == QAccessible::TextUpdated
                || event->type() == QAccessible::TextInserted
                || event->type() == QAccessible::TextRemoved)
                changes << describe(event);
        });
        key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(area()->utf8(), QByteArray("one a two a three a four"));
        // From the first place to the end of the last, "bb two bb three bb" is 18 characters and
        // "a two a three a" is 15. The words between the places did not change but are part of the
        // one range.
        QCOMPARE(changes, QStringList{"update 4 -18 bb two bb three bb +15 a two a three a"});
        changes.clear();
        key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(area()->utf8(), QByteArray("one bb two bb three bb four"));
        QCOMPARE(changes, QStringList{"update 4 -15 a two a three a +18 bb two bb three bb"});
    }

    // Ctrl+Right and Ctrl+Left (with Shift, selecting) go from word start to word start over
    // line ends and blank lines, and the words a screen reader is given end and start where
    // they land: the word at the caret ends where Ctrl+Right goes, the word before the caret
    // starts where Ctrl+Left goes. Keys: R, L, and SR, SL with Shift.
    void word_moves_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<int>>("stops");
        const QString two_lines = QStringLiteral("one two\nthree four");
        // Orca reads what each move passes over: "two", "one", "one", "two", "three", "four".
        QTest::newRow("two lines, as a screen reader reads them")
            << two_lines << 8 << "L L R R R R" << QList<int>{4, 0, 4, 8, 14, 18};
        QTest::newRow("from a line end") << two_lines << 7 << "R L" << QList<int>{8, 4};
        QTest::newRow("blank lines") << "one\n\n\ntwo" << 0 << "R R L L"
                                     << QList<int>{6, 9, 6, 0};
        // The lines hold "a" at 0 and "b" at 10, with only blanks, tabs and line ends between. All
        // of it belongs to the word "a", so Ctrl+Right goes from 0 straight to 10 and then to the
        // end, 11.
        QTest::newRow("spaces and tabs around line ends")
            << "a \t\n \t\n   b" << 0 << "R R L L" << QList<int>{10, 11, 10, 0};
        // The text's two ends are stops as well. Leading blanks are passed first, from 0 to 2, and
        // a move at either end leaves the caret where it is.
        QTest::newRow("the text's start and end")
            << "  hello" << 0 << "L R R R L L L" << QList<int>{0, 2, 7, 7, 2, 0, 0};
        QTest::newRow("a line end at the text's end") << "one\n" << 0 << "R L"
                                                      << QList<int>{4, 0};
        QTest::newRow("an empty text") << "" << 0 << "R L" << QList<int>{0, 0};
        QTest::newRow("accented letters, ideographs and digits")
            << "caf\u00e9 na\u00efve \u4e2d\u6587 42 ok" << 0 << "R R R R R L"
            << QList<int>{5, 11, 14, 17, 19, 17};
        // The accent is a code point of its own, so "café" written this way has 5 and the "x"
        // stands at 6. The caret must not stop between the "e" and its accent.
        QTest::newRow("a combining accent stays in its word")
            << "cafe\u0301 x" << 0 << "R L" << QList<int>{6, 0};
        QTest::newRow("runs of punctuation") << "foo... bar,baz" << 0 << "R R R R R L L"
                                             << QList<int>{3, 7, 10, 11, 14, 11, 10};
        QTest::newRow("emoji are a run of symbols")
            << "hi \U0001F600\U0001F600 there" << 0 << "R R R L" << QList<int>{3, 6, 11, 6};
        QTest::newRow("underscores and digits in words") << "snake_case x2y" << 0 << "R R"
                                                         << QList<int>{11, 14};
        // The selection grows from the anchor at 4, shrinks back to it, where nothing is selected,
        // and then grows to the other side, from 0 to 4.
        QTest::newRow("Shift selects over line ends")
            << two_lines << 4 << "SR SR SL SL SL" << QList<int>{8, 14, 8, 4, 0};
        // Ctrl+Right with a selection goes on from the caret at 4 to the next word at 8; it does
        // not merely drop the selection and stay at its edge.
        QTest::newRow("a move without Shift leaves the selection")
            << "one two three" << 0 << "SR R" << QList<int>{4, 8};
    }

    void word_moves()
    {
        QFETCH(QString, document);
        QFETCH(int, start);
        QFETCH(QString, keys);
        QFETCH(QList<int>, stops);
        set_text(document);
        QAccessibleTextInterface *text = text_iface();
        text->setCursorPosition(start);
        const QStringList steps = keys.split(u' ');
        QCOMPARE(steps.size(), stops.size());
        // `at` is where the caret stood before the step and `anchor` the fixed end of the
        // selection. The anchor stays put while Shift is held and follows the caret otherwise.
        int anchor = start;
        int at = start;
        for (int i = 0; i < steps.size(); ++i) {
            const bool right = steps[i].endsWith(u'R');
            const bool shift = steps[i].startsWith(u'S');
            QTest::keyClick(area(), right ? Qt::Key_Right : Qt::Key_Left,
                            shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
            const QString step = QStringLiteral("step %1 (%2)").arg(i + 1).arg(steps[i]);
            const int landed = text->cursorPosition();
            QVERIFY2(landed == stops[i], qPrintable(step + QStringLiteral(": at %1").arg(landed)));
            int s = -1, e = -1;
            if (right) {
                text->textAtOffset(at, QAccessible::WordBoundary, &s, &e);
                QVERIFY2(e == landed, qPrintable(step + QStringLiteral(": word ends at %1").arg(e)));
            } else if (at > 0) {
                // Asks for the word at the character before the caret, since the one at the caret
                // starts where the caret already is. From 14 in "one two\nthree four", offset 13
                // is the blank that belongs to "three ", which starts at 8, where Ctrl+Left goes.
                // At 0 there is no character before, so nothing is asked.
                text->textAtOffset(at - 1, QAccessible::WordBoundary, &s, &e);
                QVERIFY2(s == landed,
                         qPrintable(step + QStringLiteral(": word starts at %1").arg(s)));
            }
            if (!shift)
                anchor = landed;
            // A caret back on its anchor has selected nothing, which has to count as no selection,
            // not as an empty one.
            const int selections = anchor == landed ? 0 : 1;
            QVERIFY2(text->selectionCount() == selections, qPrintable(step));
            if (selections) {
                text->selection(0, &s, &e);
                QCOMPARE(s, std::min(anchor, landed));
                QCOMPARE(e, std::max(anchor, landed));
            }
            at = landed;
        }
    }

    // A screen reader that moves the caret or the selection finds the status line telling
    // where it is, as after a key: the status bar is what it reads for the position.
    void moves_by_assistive_technology_refresh_the_status_line_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("status");
        QTest::newRow("setCursorPosition") << "caret" << "Ln 2, Col 5    Chars 18    NOWRAP";
        QTest::newRow("setSelection") << "set selection" << "Ln 2, Col 4    Chars 18    NOWRAP";
        QTest::newRow("addSelection") << "add selection" << "Ln 2, Col 11    Chars 18    NOWRAP";
        QTest::newRow("removeSelection") << "remove selection" << "Ln 1, Col 6    Chars 18    NOWRAP";
        QTest::newRow("scrollToSubstring moves nothing") << "scroll" << "stale";
    }

    void moves_by_assistive_technology_refresh_the_status_line()
    {
        QFETCH(QString, move);
        QFETCH(QString, status);
        set_text(QStringLiteral("one two\nthree four"));
        sci(SCI_SETSEL, 0, 5);
        // Marks the line, so that a status still reading "stale" shows that nothing refreshed it.
        // It is compared right after the call, without waiting for a drawing.
        app->status->setText(QStringLiteral("stale"));
        QAccessibleTextInterface *text = text_iface();
        if (move == QLatin1String("caret"))
            text->setCursorPosition(12);
        else if (move == QLatin1String("set selection"))
            text->setSelection(0, 2, 11);
        else if (move == QLatin1String("add selection"))
            text->addSelection(14, 18);
        else if (move == QLatin1String("remove selection"))
            text->removeSelection(0);
        else
            text->scrollToSubstring(14, 18);
        QCOMPARE(app->status->text(), status);
    }

    void no_events_without_a_reader()
    {
        // Nothing is active on this platform and no recorder is set: typing costs nothing
        // extra, and a recorder set later starts from the state as it then stands.
        type(QStringLiteral("ab"));
        record();
        settle();
        QCOMPARE(take(), QStringList());
        key(Qt::Key_Left);
        // Only the move from 2 to 1 is told. The two letters typed before the recorder was set are
        // not told later.
        QCOMPARE(take(), QStringList{"caret 1"});
    }
};

// Makes the main() that runs the private slots in order, with a QApplication, as widgets need one.
// The moc output is included after it because the Q_OBJECT class is defined in this source and not
// in a header.
QTEST_MAIN(TestTextAccessible)
#include "test_text_accessible.moc"

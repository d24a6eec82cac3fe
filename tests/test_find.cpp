// SPDX-License-Identifier: GPL-3.0-or-later
// The find bar and its commands, through the Edit menu's items and the keys: showing and
// hiding the bar, where the focus goes, what the result label says, Replace and Replace All.
#include "search/find_bar.h"
#include "search/find_text.h"
#include "search/search.h"
#include "support/app_fixture.h"
#include "support/contrast.h"
#include "support/file_helpers.h"
#include "theme/colors.h"
#include "theme/theme.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillet::FindBar;
using quillet::TextArea;

// Drives the find bar in a running window and checks what the user would see: the selection in the
// text, the bar's result label, the focus and the layout. Around each test, and each row of a
// test's table, init starts an app with the text area focused and cleanup stops it, so no state
// carries over. Tests named with a _data twin take their rows from it through QFETCH. Input goes
// in as key presses, mouse clicks or menu actions, and the outcome is read back from the editor
// through sci and from the bar's widgets. Selections are compared at once, while counts, focus and
// layout are mostly waited for.
class TestFind : public AppFixture
{
    Q_OBJECT

private:
    // Read from app at each call rather than kept, because the app is started and stopped around
    // each test.
    FindBar *bar() const { return app->findbar; }
    QWidget *focused() const { return QApplication::focusWidget(); }
    // A key as the user presses it, where the focus is.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to whichever widget has the focus at that moment, so a test must have
        // settled the focus before it calls this.
        QTest::keyClick(focused(), key, modifiers);
    }
    // Triggers the action itself without opening the menu. The text must be the item's full label,
    // dots included, as in "Replace...".
    void choose(const char *text) { menu_item(app->m_edit, QLatin1String(text))->trigger(); }
    QPair<sptr_t, sptr_t> selection() const
    {
        // Scintilla gives start and end in document order, so a selection made backwards compares
        // equal to one made forwards. A test that cares which end the caret is on has to read the
        // caret and the anchor separately.
        return {sci(SCI_GETSELECTIONSTART), sci(SCI_GETSELECTIONEND)};
    }
    // Where the editor frame ends and what comes next begins.
    int editor_bottom() const { return area()->parentWidget()->geometry().bottom(); }

    // Runs one step of a table: a key where the focus is, a click on one of the bar's buttons,
    // an Edit menu item, or "type:" and text for the search field.
    void step(const QString &what)
    {
        // The order of the branches matters: "Next" must match exactly, so "Find Next item" passes
        // it by and reaches the branch for menu items. What no branch claims is read as a key
        // sequence.
        if (what.startsWith(QLatin1String("type:"))) {
            QTest::keyClicks(bar()->field, what.mid(5));
        } else if (what == QLatin1String("Next")) {
            QTest::mouseClick(bar()->next, Qt::LeftButton);
        } else if (what == QLatin1String("Previous")) {
            QTest::mouseClick(bar()->previous, Qt::LeftButton);
        } else if (what.endsWith(QLatin1String(" item"))) {
            // Cuts the five characters of " item", so "Find... item" becomes "Find...". The
            // temporary byte array lives until the call returns, which keeps the pointer passed to
            // choose valid.
            choose(what.chopped(5).toLatin1().constData());
        } else if (what == QLatin1String("Backspace")) {
            // Sent to the search field wherever the focus is, unlike the key names handled below.
            QTest::keyClick(bar()->field, Qt::Key_Backspace);
        } else {
            // Portable key names such as "Shift+F3" or "Return" become a sequence, of which the
            // first combination alone is pressed.
            const QKeySequence keys = QKeySequence::fromString(what);
            // An empty sequence has no keys[0] to read. QVERIFY2 marks the test as failed but
            // returns from this helper alone, so the calling test goes on to its next line.
            QVERIFY2(!keys.isEmpty(), qPrintable(what));
            press(keys[0].key(), keys[0].keyboardModifiers());
        }
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each table row. A window that is not active
    // has no focus widget, so the activation is waited for before the text area is given the
    // focus; both arrive through the event loop.
    void init()
    {
        QVERIFY(start_app(true));
        app->activateWindow();
        QTRY_VERIFY(app->isActiveWindow());
        area()->setFocus();
        QTRY_VERIFY(area()->hasFocus());
    }
    // Qt Test runs this after a failed test as well, so the next one still gets an app of its own.
    void cleanup() { stop_app(); }

    void label_texts_data()
    {
        using quillet::find::Wrap;
        // The enum travels as an int, a type that Qt Test can store without registration, and
        // label_texts casts it back.
        QTest::addColumn<int>("wrap");
        QTest::addColumn<qint64>("rank");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("counted") << int(Wrap::none) << qint64(3) << qint64(12408)
                                 << "3 of 12,408";
        QTest::newRow("under a thousand") << int(Wrap::none) << qint64(999) << qint64(999)
                                          << "999 of 999";
        QTest::newRow("millions") << int(Wrap::none) << qint64(1000000) << qint64(1234567)
                                  << "1,000,000 of 1,234,567";
        // A rank and total of -1 stand for a count that is not there yet. Without a wrap nothing
        // is left to say, so the text is empty rather than "-1 of -1".
        QTest::newRow("not counted yet") << int(Wrap::none) << qint64(-1) << qint64(-1) << "";
        QTest::newRow("round the end, not counted yet")
            << int(Wrap::to_top) << qint64(-1) << qint64(-1) << "Wrapped to the top";
        // When both parts are present, the wrap comes first and a comma joins it to the count.
        QTest::newRow("round the start") << int(Wrap::to_bottom) << qint64(7) << qint64(1000)
                                         << "Wrapped to the bottom, 7 of 1,000";
    }

    void label_texts()
    {
        QFETCH(int, wrap);
        QFETCH(qint64, rank);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(quillet::find::found_text(quillet::find::Wrap(wrap), rank, total), text);
        // Does not depend on the row. The comma is expected whatever the system's locale.
        QCOMPARE(quillet::find::replaced_text(12408), QStringLiteral("Replaced 12,408"));
    }

    void hidden_at_start_it_takes_no_room()
    {
        QVERIFY(bar()->isHidden());
        // QRect::bottom() is the last row inside the rectangle, so one more is the first row below
        // it. Equality means that the editor and the status line touch, with no gap and no
        // overlap.
        QCOMPARE(editor_bottom() + 1, app->statusbar->geometry().top());
        QCOMPARE(app->statusbar->geometry().bottom(), app->height() - 1);
    }

    void find_and_replace_show_the_bar_data()
    {
        // Each row is a step for step(), so the menu item and the key are held to the same
        // outcome.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("Find... item") << "Find... item" << false;
        QTest::newRow("Ctrl+F") << "Ctrl+F" << false;
        QTest::newRow("Replace... item") << "Replace... item" << true;
        QTest::newRow("Ctrl+H") << "Ctrl+H" << true;
    }

    void find_and_replace_show_the_bar()
    {
        QFETCH(QString, how);
        QFETCH(bool, replacing);
        put("alpha beta\ngamma");
        // Scintilla takes the caret first, then the anchor. "alpha " fills bytes 0 to 5, so "beta"
        // runs from 6 to 10 with the caret after it.
        sci(SCI_SETSELECTION, 10, 6); // "beta", one line
        step(how);
        QVERIFY(!bar()->isHidden());
        QCOMPARE(bar()->replacing(), replacing);
        QCOMPARE(bar()->replace_field->isVisible(), replacing);
        QCOMPARE(bar()->replace_all->isVisible(), replacing);
        // Waited for, since a focus change may need a turn of the event loop.
        QTRY_VERIFY(bar()->field->hasFocus());
        QCOMPARE(bar()->field->text(), QStringLiteral("beta"));
        QCOMPARE(bar()->field->selectedText(), QStringLiteral("beta")); // typing replaces it
        // The selection is the match: it stays, and is counted.
        QCOMPARE(selection(), qMakePair(sptr_t(6), sptr_t(10)));
        QTRY_COMPARE(bar()->result->text(), QStringLiteral("1 of 1"));
        // The bar sits between the text and the status line, and the text gave it the room.
        QTRY_COMPARE(editor_bottom() + 1, bar()->geometry().top());
        QCOMPARE(bar()->geometry().bottom() + 1, app->statusbar->geometry().top());
        QCOMPARE(app->statusbar->geometry().bottom(), app->height() - 1);

        // A selection of more than one line is no search text: the field keeps its own.
        sci(SCI_SETSELECTION, 16, 0);
        // Moves the focus out of the bar first. Otherwise the field would still have it from the
        // first round and the check below would prove nothing.
        area()->setFocus();
        step(how);
        QTRY_VERIFY(bar()->field->hasFocus());
        QCOMPARE(bar()->field->text(), QStringLiteral("beta"));

        press(Qt::Key_Escape);
        QVERIFY(bar()->isHidden());
        QTRY_VERIFY(area()->hasFocus());
        // Hiding takes effect at once, but the layout hands the room back to the editor later, so
        // the geometry is polled.
        QTRY_COMPARE(editor_bottom() + 1, app->statusbar->geometry().top());
    }

    void escape_anywhere_in_the_bar_closes_it()
    {
        app->replace();
        for (QWidget *part : QList<QWidget *>{bar()->field, bar()->replace_field, bar()->regex,
                                              bar()->replace_all}) {
            // The Escape of the round before hid the bar, and a hidden widget cannot take the
            // focus.
            app->replace();
            part->setFocus();
            QTRY_VERIFY(part->hasFocus());
            // Created after the part has the focus, so it counts the changes that Escape causes
            // and not the one made by setFocus.
            QSignalSpy focus(qApp, &QApplication::focusChanged);
            press(Qt::Key_Escape);
            QVERIFY2(bar()->isHidden(), qPrintable(part->accessibleName()));
            QTRY_VERIFY(area()->hasFocus());
            // Straight there, not by way of another control a screen reader would name.
            QCOMPARE(focus.count(), 1);
        }
        // The close button does the same for the mouse.
        app->find();
        QTest::mouseClick(bar()->close, Qt::LeftButton);
        QVERIFY(bar()->isHidden());
        QTRY_VERIFY(area()->hasFocus());
        // The document was empty from the start, so zero bytes shows that none of the key presses
        // ended up in the text.
        QCOMPARE(area()->byte_length(), 0);
    }

    void tab_reaches_every_control_and_each_is_named()
    {
        app->replace();
        QTRY_VERIFY(bar()->field->hasFocus());
        // The tab order after the search field, which has the focus when the loop starts. The
        // names below are matched by index, so the two lists must be changed together.
        const QList<QWidget *> order{bar()->previous,      bar()->next,    bar()->close,
                                     bar()->replace_field, bar()->replace, bar()->replace_all,
                                     bar()->match_case,    bar()->whole_word, bar()->regex};
        const QStringList names{"Previous", "Next", "Close find bar", "Replace with", "Replace",
                                "Replace All", "Match Case", "Whole Word", "Regular Expression"};
        for (qsizetype i = 0; i < order.size(); ++i) {
            press(Qt::Key_Tab);
            QTRY_COMPARE(focused(), order.at(i));
            QCOMPARE(QAccessible::queryAccessibleInterface(order.at(i))->text(QAccessible::Name),
                     names.at(i));
        }
        // The focus is on the last control, index 8, so the first step back lands on index 7. The
        // loop stops at index 0, the Previous button, and does not step back into the field.
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(focused(), order.at(i));
        }
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(bar()->field);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Find"));
        QCOMPARE(field->role(), QAccessible::EditableText);
        QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(bar()->regex);
        QCOMPARE(toggle->role(), QAccessible::CheckBox);
        // The accessible state is read before and after the Space key, to show that it follows the
        // check box instead of being fixed.
        QVERIFY(!toggle->state().checked);
        bar()->regex->setFocus();
        press(Qt::Key_Space);
        QVERIFY(bar()->regex->isChecked());
        QVERIFY(toggle->state().checked);
        QCOMPARE(QAccessible::queryAccessibleInterface(bar())->text(QAccessible::Name),
                 QStringLiteral("Find bar"));
    }

    void searching_and_what_the_label_says_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("start"); // the selection after the steps
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("error"); // the field in the error colour

        // Byte ranges for the rows below: "one" at 0-3, 8-11 and 16-19, "two" at 4-7 and 12-15.
        const QByteArray words("one two one two one");
        // The cursor at 5 is already past the start of the first "two" at 4, so the search lands
        // on the one at 12, which is the second of two.
        QTest::newRow("typing finds from the cursor")
            << words << 5 << QStringList{"Ctrl+F", "type:two"} << 12 << 15 << "2 of 2" << false;
        // Typing selects 0-3, and Return moves on from there to 8-11.
        QTest::newRow("Return finds the next")
            << words << 0 << QStringList{"Ctrl+F", "type:one", "Return"} << 8 << 11 << "2 of 3"
            << false;
        // From 9 the typed word is found at 16-19. Nothing follows it, so F3 starts again at 0 and
        // the label says so.
        QTest::newRow("F3 goes round to the top")
            << words << 9 << QStringList{"Ctrl+F", "type:one", "F3"} << 0 << 3
            << "Wrapped to the top, 1 of 3" << false;
        // Typing selects the first match at 0-3, and nothing comes before it, so going back
        // continues from the end.
        QTest::newRow("Shift+Return goes round to the bottom")
            << words << 0 << QStringList{"Ctrl+F", "type:one", "Shift+Return"} << 16 << 19
            << "Wrapped to the bottom, 3 of 3" << false;
        // Typing selects 4-7 and Escape hides the bar. The search text outlives that: Shift+F3
        // finds no "two" before 4 and goes round to 12-15.
        QTest::newRow("Shift+F3 from the text")
            << words << 0 << QStringList{"Ctrl+F", "type:two", "Escape", "Shift+F3"} << 12 << 15
            << "Wrapped to the bottom, 2 of 2" << false;
        // Typing selects 4, Next goes to 12, the second Next wraps to 4, and Previous wraps back
        // to 12. The label tells of the last move alone, so the earlier wrap to the top is gone
        // from it.
        QTest::newRow("the buttons")
            << words << 0 << QStringList{"Ctrl+F", "type:two", "Next", "Next", "Previous"} << 12
            << 15 << "Wrapped to the bottom, 2 of 2" << false;
        // The matches visited start at 0, 8, 0 and 16; the last step back is the one that wraps.
        QTest::newRow("the menu items")
            << words << 0 << QStringList{"Ctrl+F", "type:one", "Find Next item",
                                         "Find Previous item", "Find Previous item"}
            << 16 << 19 << "Wrapped to the bottom, 3 of 3" << false;
        // Each keystroke searches again from where the search started, not from the last match.
        QTest::newRow("typing on and back")
            << QByteArray("abx ab abc") << 0 << QStringList{"Ctrl+F", "type:abc", "Backspace"}
            << 0 << 2 << "1 of 3" << false;
        // "two" selects 4-7, then "twox" matches nothing. The selection falls back to the empty
        // one at 4 where the search began, instead of keeping the old match.
        QTest::newRow("no matches") << words << 4
                                    << QStringList{"Ctrl+F", "type:two", "type:x"}
                                    << 4 << 4 << "No matches" << true;
        // "on" selects 0-2 and the first Backspace leaves "o" at 0-1. Emptying the field clears
        // the label but leaves that last match selected, and it is not an error.
        QTest::newRow("an emptied field says nothing")
            << words << 0 << QStringList{"Ctrl+F", "type:on", "Backspace", "Backspace"} << 0 << 1
            << "" << false;
        QTest::newRow("any case unless told") << QByteArray("One one ONE") << 0
                                    << QStringList{"Ctrl+F", "type:one"} << 0 << 3 << "1 of 3"
                                    << false;
        // The matches are three bytes apart, so the second one starts at 3.
        QTest::newRow("thousands in groups")
            << QByteArray("ab ").repeated(1234) << 0 << QStringList{"Ctrl+F", "type:ab", "F3"}
            << 3 << 5 << "2 of 1,234" << false;
    }

    void searching_and_what_the_label_says()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, cursor);
        QFETCH(QStringList, steps);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, label);
        QFETCH(bool, error);
        put(document);
        // The cursor is where the search starts from, so it has to be placed before the first
        // step.
        sci(SCI_SETEMPTYSELECTION, static_cast<uptr_t>(cursor));
        for (const QString &what : steps)
            step(what);
        // Compared without waiting, as the match is selected by the time the key press returns.
        // The label below is polled because its count may come later.
        QCOMPARE(selection(), qMakePair(sptr_t(start), sptr_t(end)));
        QTRY_COMPARE(bar()->result->text(), label);
        QCOMPARE(bar()->field->error(), error);
        // What a screen reader hears: the label's text as its name.
        QCOMPARE(QAccessible::queryAccessibleInterface(bar()->result)->text(QAccessible::Name),
                 label);
        // Searching must leave the text as it was, even when keys are pressed with the focus in
        // the editor.
        QCOMPARE(area()->utf8(), document);
    }

    void options_narrow_the_search_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("label");
        // Without an option "one" is found 4 times.
        QTest::newRow("Match Case") << "Match Case" << "one" << "1 of 2";
        // Case still does not matter here, so "oneself" is the one that drops out.
        QTest::newRow("Whole Word") << "Whole Word" << "one" << "1 of 3";
        // \w does not match a space, so the match has to lie within one word, and "oneself" is the
        // one with an f.
        QTest::newRow("Regular Expression") << "Regular Expression" << "o\\w*f" << "1 of 1";
    }

    void options_narrow_the_search()
    {
        QFETCH(QString, option);
        QFETCH(QString, pattern);
        QFETCH(QString, label);
        put("One oneself ONE one");
        sci(SCI_SETEMPTYSELECTION, 0);
        app->find();
        // The pattern is typed before the option is set, so the label can only come out right if
        // the click itself searches again.
        QTest::keyClicks(bar()->field, pattern);
        for (quillet::theme::ThemedToggle *toggle :
             {bar()->match_case, bar()->whole_word, bar()->regex}) {
            if (toggle->text() == option)
                QTest::mouseClick(toggle, Qt::LeftButton);
        }
        // The option takes effect at once, and the focus stays in the field.
        QTRY_COMPARE(bar()->result->text(), label);
        QVERIFY(bar()->field->hasFocus());
    }

    void an_invalid_expression_says_why()
    {
        put("(a)(b)");
        app->find();
        QTest::mouseClick(bar()->regex, Qt::LeftButton);
        QTest::keyClicks(bar()->field, QStringLiteral("(a"));
        // Built after the click on the toggle, so that it carries the same options as the bar.
        // Taking the expected message from it keeps the regular expression engine's wording out of
        // the test.
        const quillet::search::Pattern invalid(QStringLiteral("(a"), bar()->options());
        QVERIFY(!invalid.valid());
        QCOMPARE(bar()->result->text(), invalid.error());
        QVERIFY(!bar()->result->text().isEmpty());
        QVERIFY(bar()->field->error());
        // Searching on with an invalid pattern, forwards or back, must leave the reason in the
        // label and not turn it into "No matches".
        press(Qt::Key_Return);
        press(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(bar()->result->text(), invalid.error());
        // Completes the pattern to "(a)", a group that matches the bare "a". The parentheses in
        // the text are not part of the match.
        QTest::keyClicks(bar()->field, QStringLiteral(")"));
        QTRY_COMPARE(bar()->result->text(), QStringLiteral("1 of 1"));
        QVERIFY(!bar()->field->error());
        QCOMPARE(selected(), QByteArray("a"));
    }

    void an_edit_makes_the_count_stale()
    {
        put("cat cat");
        sci(SCI_SETEMPTYSELECTION, 0);
        app->find();
        QTest::keyClicks(bar()->field, QStringLiteral("cat"));
        QTRY_COMPARE(bar()->result->text(), QStringLiteral("1 of 2"));
        // Moves the focus to the text, so that the F3 presses below come from there with the bar
        // still open.
        area()->setFocus();
        sci(SCI_DOCUMENTEND);
        type(QStringLiteral(" cat"));
        // Emptied at once by the edit, without waiting for another search, since "1 of 2" no
        // longer holds with a third "cat".
        QCOMPARE(bar()->result->text(), QString());
        // The caret is at the end of the text, so the next match is the first one, and the new
        // total includes the typed word.
        press(Qt::Key_F3);
        QTRY_COMPARE(bar()->result->text(), QStringLiteral("Wrapped to the top, 1 of 3"));
        press(Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(bar()->result->text(), QStringLiteral("Wrapped to the bottom, 3 of 3"));
    }

    void a_match_is_scrolled_into_view_and_the_status_line_follows_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("far_right");
        QTest::newRow("far down") << false << false;
        QTest::newRow("far down, Word Wrap on") << true << false;
        QTest::newRow("far along a line") << false << true;
        QTest::newRow("far along a line, Word Wrap on") << true << true;
    }

    void a_match_is_scrolled_into_view_and_the_status_line_follows()
    {
        QFETCH(bool, wrap);
        QFETCH(bool, far_right);
        QByteArray document;
        for (int i = 0; i < 400; ++i)
            document += "line " + QByteArray::number(i) + '\n';
        if (far_right)
            document += QByteArray(3000, 'x') + ' ';
        document += "needle\nlast";
        put(document);
        sci(SCI_SETEMPTYSELECTION, 0);
        if (wrap)
            menu_item(app->m_view, QStringLiteral("Word Wrap"))->trigger();
        // The view has to settle after the text and wrap change, so that the search scrolls from a
        // finished layout.
        QVERIFY(wait_for_view());
        press(Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(bar()->field, QStringLiteral("needle"));
        QCOMPARE(selected(), QByteArray("needle"));
        const qint64 line = 401;
        // The cursor ends after the six letters of "needle". Far right, 3000 x's and a space come
        // first, which gives 3007, shown as Col 3008; otherwise it is 6, shown as Col 7. Word Wrap
        // makes no difference, since the column counts from the start of the document's line, not
        // of the wrapped row.
        const qint64 column = far_right ? 3001 + 6 : 6;
        QCOMPARE(app->status->text(),
                 QStringLiteral("Ln %1, Col %2    Chars %3    %4")
                     .arg(line)
                     .arg(column + 1)
                     .arg(document.size())
                     .arg(wrap ? "WRAP" : "NOWRAP"));
        // Waited for again, because the points read below are only meaningful once the scrolling
        // is done.
        QVERIFY(wait_for_view());
        // The whole match is inside the text area, above the bar.
        const auto start = static_cast<uptr_t>(sci(SCI_GETSELECTIONSTART));
        const auto end = static_cast<uptr_t>(sci(SCI_GETSELECTIONEND));
        const QRect view = area()->viewport()->rect();
        // Both ends are checked, since a long line could be scrolled far enough to show the start
        // of the match but not its end.
        for (uptr_t at : {start, end}) {
            const QPoint point(int(sci(SCI_POINTXFROMPOSITION, 0, sptr_t(at))),
                               int(sci(SCI_POINTYFROMPOSITION, 0, sptr_t(at))));
            // A point is the top of its text line, so the line's height is added. The sum is the
            // first row below the line, which may equal bottom() + 1 and still fit.
            QVERIFY2(view.contains(point) && point.y() + sci(SCI_TEXTHEIGHT, 0) <= view.bottom() + 1,
                     qPrintable(QStringLiteral("%1,%2 in %3x%4").arg(point.x()).arg(point.y())
                                    .arg(view.width()).arg(view.height())));
        }
        // Brings the viewport's lower edge into the window's coordinates, to compare it with the
        // bar's place in the window.
        QVERIFY(area()->viewport()->mapTo(app.get(), view.bottomLeft()).y()
                < bar()->geometry().top());
    }

    void replace_replaces_the_match_and_finds_the_next()
    {
        put("cat cat cat");
        sci(SCI_SETEMPTYSELECTION, 0);
        press(Qt::Key_H, Qt::ControlModifier);
        QTest::keyClicks(bar()->field, QStringLiteral("cat"));
        QTest::keyClicks(bar()->replace_field, QStringLiteral("lion"));
        // Typing in the search field has already selected the first match, and filling in the
        // replacement does not move it. The first click can therefore replace at once.
        QCOMPARE(selection(), qMakePair(sptr_t(0), sptr_t(3)));
        QTest::mouseClick(bar()->replace, Qt::LeftButton);
        QCOMPARE(area()->utf8(), QByteArray("lion cat cat"));
        // "lion" is a byte longer than "cat", so the second "cat" now starts at 5. It is the first
        // of the two that remain, hence "1 of 2" below.
        QCOMPARE(selection(), qMakePair(sptr_t(5), sptr_t(8)));
        QTRY_COMPARE(bar()->result->text(), QStringLiteral("1 of 2"));
        QTest::mouseClick(bar()->replace, Qt::LeftButton);
        QCOMPARE(area()->utf8(), QByteArray("lion lion cat"));
        QCOMPARE(selected(), QByteArray("cat"));
        // Each replacement is an undo step of its own.
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("lion cat cat"));
        // With no match selected, Replace finds one first.
        sci(SCI_SETEMPTYSELECTION, 0);
        // The cursor at 0 selects nothing, so this click only moves to the "cat" at 5-8 and leaves
        // the text alone. A second click would be the one to replace it.
        QTest::mouseClick(bar()->replace, Qt::LeftButton);
        QCOMPARE(area()->utf8(), QByteArray("lion cat cat"));
        QCOMPARE(selection(), qMakePair(sptr_t(5), sptr_t(8)));
    }

    void replace_all_is_one_step_and_marks_the_document_modified_once()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cats.txt"));
        QVERIFY(write_file(path, "cat cat\ncat dog cat"));
        // Queued before open_file, which takes its path from here instead of asking a user.
        fake->open_answers.enqueue(path);
        app->open_file();
        QCOMPARE(app->windowTitle(), QStringLiteral("cats.txt - Quillet"));
        sci(SCI_SETEMPTYSELECTION, 11); // after the third cat
        choose("Replace...");
        QTest::keyClicks(bar()->field, QStringLiteral("cat"));
        QTest::keyClicks(bar()->replace_field, QStringLiteral("lion"));
        // Set again because typing in the search field selected a match and moved the cursor.
        sci(SCI_SETEMPTYSELECTION, 11);
        // Both spies start after the file is open and the fields are filled, so they count what
        // Replace All does and nothing before it.
        QSignalSpy changes(area(), &TextArea::content_changed);
        QSignalSpy titles(app.get(), &QWidget::windowTitleChanged);

        QTest::mouseClick(bar()->replace_all, Qt::LeftButton);
        QCOMPARE(area()->utf8(), QByteArray("lion lion\nlion dog lion"));
        QCOMPARE(bar()->result->text(), QStringLiteral("Replaced 4"));
        // Four replacements but one signal, so whatever listens to content_changed runs once for
        // the whole step.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(titles.count(), 1);
        QCOMPARE(app->windowTitle(), QStringLiteral("cats.txt* - Quillet"));
        // Where it was among the words: after the third, now "lion".
        QCOMPARE(selection(), qMakePair(sptr_t(14), sptr_t(14)));
        // The second line now starts at 10, so 14 is its fifth column. The length grows from 19 to
        // 23, a byte for each of the four.
        QCOMPARE(app->status->text(), QStringLiteral("Ln 2, Col 5    Chars 23    NOWRAP"));

        // Typing after it is undone on its own, then the whole replacement at once.
        area()->setFocus();
        type(QStringLiteral("!"));
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("lion lion\nlion dog lion"));
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("cat cat\ncat dog cat"));
        // Undoing back to the text that was saved does not clear the modified mark.
        QVERIFY(app->_modified_since_save);
        // Undo and Redo leave the cursor where it was among the words, not at the last
        // place they changed.
        QCOMPARE(selection(), qMakePair(sptr_t(11), sptr_t(11)));
        app->redo();
        QCOMPARE(area()->utf8(), QByteArray("lion lion\nlion dog lion"));
        QCOMPARE(selection(), qMakePair(sptr_t(14), sptr_t(14)));
        // Moves the cursor between the redo and the undo, to show that undo works from where the
        // cursor is now and not from a remembered place: one "lion" shrinks before it, so 4
        // becomes 3.
        sci(SCI_SETEMPTYSELECTION, 4); // after the first lion
        QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(area()->utf8(), QByteArray("cat cat\ncat dog cat"));
        QCOMPARE(selection(), qMakePair(sptr_t(3), sptr_t(3)));

        // Nothing to replace changes nothing.
        changes.clear();
        // The field's text is set directly here, so Replace All is tried with a search text that
        // was never typed.
        bar()->field->setText(QStringLiteral("zebra"));
        QTest::mouseClick(bar()->replace_all, Qt::LeftButton);
        QCOMPARE(bar()->result->text(), QStringLiteral("No matches"));
        QVERIFY(bar()->field->error());
        QCOMPARE(changes.count(), 0);

        // Zero-length matches, one at each line's start: the caret there ends after the
        // text put before it.
        bar()->regex->setChecked(true);
        bar()->field->setText(QStringLiteral("^"));
        bar()->replace_field->setText(QStringLiteral("> "));
        // Position 8 is the start of the second line, exactly where a match lies. Two bytes go in
        // at each line start, so the cursor moves by four to 12, behind the second "> ".
        sci(SCI_SETEMPTYSELECTION, 8);
        QTest::mouseClick(bar()->replace_all, Qt::LeftButton);
        QCOMPARE(area()->utf8(), QByteArray("> cat cat\n> cat dog cat"));
        QCOMPARE(bar()->result->text(), QStringLiteral("Replaced 2"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(selection(), qMakePair(sptr_t(12), sptr_t(12)));
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("cat cat\ncat dog cat"));
    }

    void the_bar_in_both_looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void the_bar_in_both_looks()
    {
        QFETCH(bool, dark);
        app->replace();
        // The document is empty, so this text cannot match. The error is set before the look
        // changes, which checks that the field keeps it and takes the new look's error colour.
        QTest::keyClicks(bar()->field, QStringLiteral("nothing here"));
        QVERIFY(bar()->field->error());
        // The app starts in the dark look, so the light row alone needs the click.
        if (!dark)
            QTest::mouseClick(app->btn_toggle, Qt::LeftButton);
        QCOMPARE(app->dark_mode, dark);
        const auto &c = quillet::theme::theme_colors(
            QStringLiteral("blue"),
            dark ? quillet::theme::Appearance::Dark : quillet::theme::Appearance::Light);
        QCOMPARE(bar()->background(), c.frame_background);
        QCOMPARE(bar()->field->background(), c.input_error_background);
        QCOMPARE(bar()->replace_field->background(), c.input_background);
        QCOMPARE(bar()->result->foreground(), c.label_text);
        QCOMPARE(bar()->next->background(), c.button);
        QCOMPARE(bar()->regex->foreground(), c.label_text);
        // Painted so: the bar behind its parts, each field's inside, a button's face.
        const QImage image = bar()->grab().toImage();
        // The image covers the whole bar, so a point inside a part is first mapped to the bar's
        // coordinates.
        auto inside = [&](QWidget *part, QPoint at) {
            return image.pixelColor(part->mapTo(bar(), at));
        };
        QCOMPARE(image.pixelColor(1, 1), c.frame_background);
        // Sampled near the right end, where the short text does not reach, and a few rows in from
        // the border.
        QCOMPARE(inside(bar()->field, QPoint(bar()->field->width() - 8, 4)),
                 c.input_error_background);
        QCOMPARE(inside(bar()->replace_field, QPoint(bar()->replace_field->width() - 8, 4)),
                 c.input_background);
        // Two rows below the top edge, at the middle: inside the face but above the label's
        // letters.
        QCOMPARE(inside(bar()->next, QPoint(bar()->next->width() / 2, 2)), c.button);
        // Readable: the texts against what is behind them.
        QVERIFY(contrast(c.label_text, c.frame_background) >= 4.5);
        QVERIFY(contrast(bar()->field->foreground(), c.input_error_background) >= 4.5);
        QVERIFY(contrast(bar()->field->foreground(), c.input_background) >= 4.5);
        // The button's text is held to a lower limit than the texts of the fields and labels.
        QVERIFY(contrast(c.button_text, c.button) >= 3.0);
        QCOMPARE(bar()->field->palette().color(QPalette::Text), c.label_text);

        // Found again, the field loses the error colour.
        bar()->field->clear();
        QVERIFY(!bar()->field->error());
        QCOMPARE(bar()->field->background(), c.input_background);
    }

    void the_text_area_itself_does_nothing_with_the_find_keys()
    {
        // With the window's shortcuts off, the keys reach the text area's own key handling.
        for (QShortcut *shortcut : app->findChildren<QShortcut *>())
            shortcut->setEnabled(false);
        put("some text");
        // The caret goes to 2 and the anchor to 7, a backward selection. The caret and the anchor
        // are checked one by one below, so a key that drops, moves or turns round the selection is
        // noticed.
        sci(SCI_SETSELECTION, 2, 7);
        QSignalSpy changes(area(), &TextArea::content_changed);
        const QList<QKeyCombination> keys{Qt::CTRL | Qt::Key_F, Qt::Key_F3, Qt::SHIFT | Qt::Key_F3,
                                          Qt::CTRL | Qt::Key_H, Qt::CTRL | Qt::Key_G,
                                          QKeyCombination(Qt::Key_Escape)};
        for (const QKeyCombination key : keys)
            QTest::keyClick(area(), key.key(), key.keyboardModifiers());
        QCOMPARE(area()->utf8(), QByteArray("some text"));
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(2));
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(7));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(app->zoom_size, 11);
        QVERIFY(bar()->isHidden());
    }
};

// Makes the main function with a QApplication, which widgets need, and runs the private slots as
// tests. The moc output is included after it because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(TestFind)
#include "test_find.moc"

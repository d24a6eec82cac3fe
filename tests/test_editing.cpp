// SPDX-License-Identifier: GPL-3.0-or-later
// The editing and view commands.
#include "app/quillet_app.h"
#include "document/display_text.h"
#include "document/text/text_area.h"
#include "support/app_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using quillet::TextArea;

namespace {

// The stamp in a text, whatever the time.
QByteArray with_stamp_marked(const QByteArray &text)
{
    // Matches the shape of a stamp and not its value: two digits, a colon, two digits, AM or PM,
    // then a date such as 03/05/2026. Being static, the pattern is built once and shared by the
    // calls.
    static const QRegularExpression stamp(
        QStringLiteral("\\d\\d:\\d\\d [AP]M \\d\\d/\\d\\d/\\d{4}"));
    // The bytes go through QString because QRegularExpression works on UTF-16, and come back as
    // UTF-8. A text without a stamp passes through unchanged, which lets undo_steps send each of
    // its expected texts this way.
    return QString::fromUtf8(text).replace(stamp, QStringLiteral("<stamp>")).toUtf8();
}

} // namespace

// Drives the running application as a user would, with keys, wheel events, menu actions and direct
// commands, then checks the text area, the status line, the clipboard and the change signal. Qt
// Test runs init and cleanup around each data row as well as each plain test, so rows share no
// application state. Answers to dialogs must be queued in `fake` before the command that asks for
// them.
class TestEditing : public AppFixture
{
    Q_OBJECT

private:
    // Presses each key combination of `keys` ("Ctrl+Z, Left") in the text area, as the
    // keyboard sends it.
    void press(const QString &keys)
    {
        // "Ctrl+Z, Left" parses into two combinations and holds one ", ", so the check compares 2
        // with 1 + 1. A longer list would lose its tail without this check. A failure here returns
        // from press alone: the calling test is marked as failed but runs on.
        const QKeySequence sequence(keys);
        // A sequence holds four combinations at most.
        QCOMPARE(sequence.count(), keys.count(QLatin1String(", ")) + 1);
        // Each combination is sent as its own press and release, so a list such as "PgDown,
        // PgDown" acts twice and is not taken as one chord.
        for (int i = 0; i < sequence.count(); ++i)
            QTest::keyClick(area(), sequence[i].key(), sequence[i].keyboardModifiers());
    }

    // Closes a menu that a key opened, giving the keyboard back to the text area.
    void close_menus()
    {
        // Menus can be stacked, so the topmost popup is asked for again after each close until
        // none is left. The loop relies on close() really taking the popup away.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // Without the focus back in the text area, the keys a test sends next would not act as
        // typing in a focused editor.
        area()->setFocus();
    }

private Q_SLOTS:
    // A failed QVERIFY in init makes Qt Test skip the test function, so the tests can use `app`,
    // `area()` and `fake` without checking them again.
    void init() { QVERIFY(start_app(true)); }
    void cleanup() { stop_app(); }

    // The rows count from the starting size of 11: 11 + 37 = 48 and 11 - 3 = 8 land exactly on the
    // bounds, and one step more in either direction must change nothing.
    void zoom_stays_within_bounds_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("expected");
        QTest::newRow("37 ins reach 48") << 1 << 37 << 48;
        QTest::newRow("a 38th stays at 48") << 1 << 38 << 48;
        QTest::newRow("3 outs reach 8") << -1 << 3 << 8;
        QTest::newRow("a 4th stays at 8") << -1 << 4 << 8;
    }

    void zoom_stays_within_bounds()
    {
        QFETCH(int, delta);
        QFETCH(int, steps);
        QFETCH(int, expected);
        // A marker no command would write: if it is still there afterwards, zooming did not
        // refresh the status line.
        app->status->setText(QStringLiteral("stale"));
        const QString title = app->windowTitle();
        // One step per call, so the bound is met by a step that starts on it, not by one large
        // delta that has to be cut down.
        for (int i = 0; i < steps; ++i)
            app->zoom(delta);
        // The size is held in three places that must agree: the application's setting, the editor
        // font and the style inside the Scintilla widget. The sptr_t casts are there because
        // QCOMPARE needs both sides to have the same type.
        QCOMPARE(app->zoom_size, expected);
        QCOMPARE(area()->editor_font().pointSize(), expected);
        QCOMPARE(sci(SCI_STYLEGETSIZE, 0), sptr_t(expected));
        QCOMPARE(area()->editor_font().family(), QStringLiteral("Consolas"));
        // A change of view is not an edit, so neither the modified flag nor the window title may
        // react to it.
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(app->status->text(), QStringLiteral("stale"));
        app->reset_zoom();
        QCOMPARE(app->zoom_size, 11);
        QCOMPARE(sci(SCI_STYLEGETSIZE, 0), sptr_t(11));
    }

    void ctrl_wheel_zooms_through_the_one_zoom_setting_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("angles");
        QTest::addColumn<int>("expected");
        // A wheel notch is 120 angle units. A single event of -240 is therefore two steps, 11 to
        // 9, while three events of 60 add up to 180: one full step to 12, with the remaining 60
        // not enough for another.
        QTest::newRow("a notch up") << 11 << QList<int>{120} << 12;
        QTest::newRow("two notches down") << 11 << QList<int>{-240} << 9;
        QTest::newRow("half notches add up") << 11 << QList<int>{60, 60, 60} << 12;
        QTest::newRow("up at the top stays") << 48 << QList<int>{120, 120} << 48;
        QTest::newRow("down at the bottom stays") << 8 << QList<int>{-120} << 8;
    }

    void ctrl_wheel_zooms_through_the_one_zoom_setting()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, angles);
        QFETCH(int, expected);
        // Brings the zoom to the row's start in one call, with a delta of 37 for 48, -3 for 8 and
        // 0 for 11. The next check makes sure the start was reached before any wheel event is
        // sent.
        app->zoom(start - app->zoom_size);
        QCOMPARE(app->zoom_size, start);
        QWidget *viewport = area()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int angle : angles) {
            // The pixel delta is left null, so the angle alone carries the movement. The event
            // goes to the viewport, the child widget that gets the mouse and wheel input of a
            // scroll area.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        QCOMPARE(app->zoom_size, expected);
        QCOMPARE(sci(SCI_STYLEGETSIZE, 0), sptr_t(expected));
        // The widget's own magnification never moves, so Reset Zoom really resets.
        QCOMPARE(sci(SCI_GETZOOM), sptr_t(0));
        app->reset_zoom();
        QCOMPARE(sci(SCI_STYLEGETSIZE, 0), sptr_t(11));
    }

    void the_wheel_without_ctrl_still_scrolls()
    {
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "line\n";
        put(lines);
        // The view has to start at the top, or a first visible line above 0 would not prove that
        // the wheel moved it.
        sci(SCI_GOTOPOS, 0);
        QWidget *viewport = area()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // Retried while the event loop runs, so a scroll carried out a little later still counts.
        QTRY_VERIFY(sci(SCI_GETFIRSTVISIBLELINE) > 0);
        QCOMPARE(app->zoom_size, 11);
    }

    void wrap_hides_and_restores_the_horizontal_scrollbar()
    {
        put("some words to wrap");
        const QRect text_before = area()->geometry();
        const QRect bar_before = app->hsb->geometry();
        app->update_status();
        const QString status = app->status->text();

        // toggle_wrap applies the value of wrap_var and does not flip it, so the variable must be
        // set first, as a checkable menu item would do.
        app->wrap_var = true;
        app->toggle_wrap();
        QCOMPARE(area()->wrapMode(), TextArea::WrapWord);
        // Hiding the bar and giving its height to the text go through the layout, which may need a
        // turn of the event loop, hence the retrying checks.
        QTRY_VERIFY(app->hsb->isHidden());
        QTRY_VERIFY(area()->geometry().height() > text_before.height());
        QCOMPARE(app->status->text(), status); // corrected only by the next refresh

        app->wrap_var = false;
        app->toggle_wrap();
        QCOMPARE(area()->wrapMode(), TextArea::WrapNone);
        // Waiting for the bar's old geometry shows that the layout has settled. The text area can
        // then be compared at once, and must be back to the same rectangle to the pixel.
        QTRY_COMPARE(app->hsb->geometry(), bar_before);
        QVERIFY(app->hsb->isVisible());
        QCOMPARE(area()->geometry(), text_before);
        app->update_status();
        QVERIFY(app->status->text().endsWith(QLatin1String("NOWRAP")));
    }

    void turning_wrap_on_keeps_every_line_shown_and_the_view_in_place()
    {
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "line " + QByteArray::number(i) + '\n';
        put(lines + "end");
        const int height_before = area()->height();
        app->wrap_var = true;
        app->toggle_wrap(); // the area grows as the horizontal bar goes
        // The taller area has to be in place before the view is measured, since a later resize
        // could shift the first visible line and look like a fault of the wrapping.
        QTRY_VERIFY(area()->height() > height_before);
        QVERIFY(wait_for_view());
        // Scrolled to the bottom, where a line count that dips for a moment would pull the
        // view up.
        const auto end = static_cast<uptr_t>(area()->byte_length());
        // The last seven bytes are "299", a line end and "end", so the selection spans two lines.
        // The anchor is set after the move because SCI_GOTOPOS drops any selection.
        sci(SCI_GOTOPOS, end);
        sci(SCI_SETANCHOR, end - 7);
        // Lets pending scrolling finish, so that first_line is the resting position and not one on
        // the way to it.
        QCoreApplication::processEvents();
        const sptr_t first_line = sci(SCI_GETFIRSTVISIBLELINE);
        QVERIFY(first_line > 0);
        const QByteArray selection = selected();
        // Created after the text was put in, so it counts just the signals that wrapping itself
        // would send, and there must be none.
        QSignalSpy changes(area(), &TextArea::content_changed);

        area()->setWrapMode(TextArea::WrapWord);
        QVERIFY(wait_for_view()); // the work deferred until after the visible part is shown

        QCOMPARE(sci(SCI_GETALLLINESVISIBLE), sptr_t(1));
        QCOMPARE(sci(SCI_GETFIRSTVISIBLELINE), first_line);
        QCOMPARE(selected(), selection);
        QCOMPARE(area()->utf8(), lines + "end");
        QCOMPARE(changes.count(), 0);
    }

    // A move far ahead of the background wrap, right after wrap was turned on, is shown at
    // once with the cursor in view, and leaves the lines in between to the background wrap;
    // once that is done, the view is where the move put it.
    void moves_ahead_of_the_background_wrap_data()
    {
        QTest::addColumn<QString>("keys");
        // When this is true the cursor already stands at the end while the view is still at the
        // top, so Ctrl+End moves no cursor and yet has to bring it into view.
        QTest::addColumn<bool>("from_end"); // where Open leaves the cursor, out of view
        QTest::newRow("Ctrl+End") << QStringLiteral("Ctrl+End") << false;
        QTest::newRow("Ctrl+End, at the end") << QStringLiteral("Ctrl+End") << true;
        QTest::newRow("Page Down") << QStringLiteral("PgDown, PgDown, PgDown") << false;
        QTest::newRow("Ctrl+End, Up") << QStringLiteral("Ctrl+End, Up") << false;
        QTest::newRow("Ctrl+Shift+End") << QStringLiteral("Ctrl+Shift+End") << false;
    }

    void moves_ahead_of_the_background_wrap()
    {
        QFETCH(QString, keys);
        QFETCH(bool, from_end);
        // Lines of several rows each once wrapped, more of them than one wrap step takes.
        constexpr sptr_t line_count = 20000;
        // "wrapping words " is 15 bytes, so 40 copies make a line of 600 before its number is
        // added. That is long enough for the three rows per line that the final check asks for.
        QByteArray line;
        while (line.size() < 600)
            line += "wrapping words ";
        QByteArray text;
        for (sptr_t i = 0; i < line_count; ++i)
            text += line + QByteArray::number(i) + '\n';
        put(text + "end");
        sci(SCI_GOTOPOS, 0);
        QVERIFY(wait_for_view());
        // SCI_SETEMPTYSELECTION moves the cursor without scrolling to it, whereas SCI_GOTOPOS
        // would bring the end into view and leave the key press nothing to do.
        if (from_end)
            sci(SCI_SETEMPTYSELECTION, uptr_t(area()->byte_length()));
        area()->setWrapMode(TextArea::WrapWord);
        // The rows before the last line: one per line until the lines are wrapped.
        const auto rows_before_last = [this] {
            // The line with index 20000 is the closing "end", so the result is the number of rows
            // taken by all the long lines: 20000 while each still counts as one row, and at least
            // 60000 once they are wrapped.
            return sci(SCI_VISIBLEFROMDOCLINE, uptr_t(line_count));
        };
        const auto caret_shown = [this] {
            // The repaint makes the widget do its pending layout and scrolling now. The cursor
            // counts as shown when its whole row, top to bottom, lies inside the viewport.
            area()->viewport()->repaint();
            const sptr_t y = sci(SCI_POINTYFROMPOSITION, 0, sci(SCI_GETCURRENTPOS));
            return y >= 0 && y + sci(SCI_TEXTHEIGHT, 0) <= area()->viewport()->height();
        };

        press(keys);
        const sptr_t caret = sci(SCI_GETCURRENTPOS);
        // Guards the test itself: the cursor must have gone well beyond the first lines, or the
        // move would not be ahead of the background wrap.
        QVERIFY(sci(SCI_LINEFROMPOSITION, uptr_t(caret)) > 40);
        QVERIFY(caret_shown());
        // 40000 lies between the unwrapped count of 20000 and the finished one of 60000 or more.
        // Staying below it proves that the key press did not wait for the whole document to be
        // wrapped.
        QVERIFY2(rows_before_last() < 2 * line_count, "the whole document was wrapped first");
        // Kept as a document line and not as a display row, because the row number of the same
        // line grows as the lines above it are wrapped.
        const sptr_t top_line = sci(SCI_DOCLINEFROMVISIBLE, uptr_t(sci(SCI_GETFIRSTVISIBLELINE)));

        // Waits up to 20 seconds for the background work. The cursor and the top line are then
        // checked again, since rows added above the view could have pushed it away.
        QTRY_VERIFY_WITH_TIMEOUT(rows_before_last() >= 3 * line_count, 20000);
        QCOMPARE(sci(SCI_GETCURRENTPOS), caret);
        QCOMPARE(sci(SCI_DOCLINEFROMVISIBLE, uptr_t(sci(SCI_GETFIRSTVISIBLELINE))), top_line);
        QVERIFY(caret_shown());
    }

    void select_all_selects_the_whole_text_without_scrolling_data()
    {
        QTest::addColumn<bool>("by_keys");
        QTest::newRow("Edit > Select All") << false;
        QTest::newRow("Ctrl+A") << true;
    }

    void select_all_selects_the_whole_text_without_scrolling()
    {
        QFETCH(bool, by_keys);
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "line\n";
        put(lines + "end");
        // Each line is five bytes, so position 400 is the start of the line with index 80. The
        // view then rests away from both ends, and a jump to either would show.
        sci(SCI_GOTOPOS, 400);
        const sptr_t first_line = sci(SCI_GETFIRSTVISIBLELINE);
        if (by_keys)
            QTest::keyClick(area(), Qt::Key_A, Qt::ControlModifier);
        else
            app->select_all();
        QCOMPARE(selected(), area()->utf8());
        // The cursor at the end of the selection, either way, and the view where it was.
        QCOMPARE(sci(SCI_GETCURRENTPOS), area()->byte_length());
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(0));
        QCOMPARE(sci(SCI_GETFIRSTVISIBLELINE), first_line);
    }

    // With no text there is nothing to select, and the command must neither signal a change nor
    // mark the document as modified.
    void select_all_on_empty_document_changes_nothing()
    {
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->select_all();
        QCOMPARE(selected(), QByteArray());
        QCOMPARE(changes.count(), 0);
        QVERIFY(!app->_modified_since_save);
    }

    void select_all_then_cut_empties_into_the_clipboard()
    {
        put("alpha\nbeta \xF0\x9F\x98\x80");
        // Cleared after the text is put in, so that the flag found set further down can come from
        // the cut alone.
        app->_modified_since_save = false;
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->select_all();
        app->cut();
        // Both counts are checked because they differ: the text is 15 bytes in UTF-8 but 12
        // characters, the emoji taking four bytes and counting as one.
        QCOMPARE(area()->byte_length(), 0);
        QCOMPARE(area()->char_count(), 0);
        QCOMPARE(changes.count(), 1);
        QVERIFY(app->_modified_since_save);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("alpha\nbeta \xF0\x9F\x98\x80"));

        app->paste();
        QCOMPARE(area()->utf8(), QByteArray("alpha\nbeta \xF0\x9F\x98\x80"));
        // One signal for each command, whatever the size of the text: the cut is the first, the
        // paste the second, and the undo and redo bring the total to 4.
        QCOMPARE(changes.count(), 2);
        app->undo();
        QCOMPARE(area()->byte_length(), 0);
        app->redo();
        QCOMPARE(area()->char_count(), 12);
        QCOMPARE(changes.count(), 4);
    }

    void copy_changes_nothing_and_undo_with_empty_history_is_silent()
    {
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->undo();
        app->redo();
        app->copy();
        QCOMPARE(changes.count(), 0);
        QVERIFY(!app->_modified_since_save);
        // None of the three commands may open a dialog, not even to say that there is nothing to
        // undo.
        QVERIFY(fake->asked.isEmpty());
    }

    void undo_of_typing_is_one_change()
    {
        area()->setFocus();
        QTest::keyClicks(area(), QStringLiteral("seven!!"));
        // The spy starts after the typing, so the seven key presses are not counted. The undo has
        // to take them back as one step with one signal.
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->undo();
        QCOMPARE(area()->byte_length(), 0);
        QCOMPARE(changes.count(), 1);
    }

    void commands_report_their_change_with_the_cursor_in_place_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("status"); // empty: as the text and the cursor now stand
        // The six characters of "Note: " and the 19 of a stamp make 25, which puts the cursor in
        // column 26. The stamp's width is fixed, so the row holds at any time of day.
        QTest::newRow("Insert Date/Time after Note: ")
            << "edit" << "Insert Date/Time" << "Ln 1, Col 26    Chars 25    NOWRAP";
        QTest::newRow("Insert Date/Time from the text area's menu")
            << "context" << "Insert Date/Time" << "Ln 1, Col 26    Chars 25    NOWRAP";
        // Cutting "Note" leaves the colon and the space, so two characters remain and the cursor
        // is at the start.
        QTest::newRow("Cut") << "edit" << "Cut" << "Ln 1, Col 1    Chars 2    NOWRAP";
        QTest::newRow("Paste") << "edit" << "Paste" << "Ln 2, Col 4    Chars 13    NOWRAP";
        QTest::newRow("Paste from the text area's menu")
            << "context" << "Paste" << "Ln 2, Col 4    Chars 13    NOWRAP";
        QTest::newRow("Undo") << "edit" << "Undo" << "Ln 1, Col 1    Chars 0    NOWRAP";
        QTest::newRow("Redo") << "edit" << "Redo" << "Ln 1, Col 7    Chars 6    NOWRAP";
        QTest::newRow("New") << "file" << "New" << "Ln 1, Col 1    Chars 0    NOWRAP";
        QTest::newRow("Open") << "file" << "Open..." << "Ln 2, Col 5    Chars 10    NOWRAP";
    }

    void commands_report_their_change_with_the_cursor_in_place()
    {
        QFETCH(QString, menu);
        QFETCH(QString, command);
        QFETCH(QString, status);
        area()->setFocus();
        QTest::keyClicks(area(), QStringLiteral("Note: "));
        // Each command gets the state it needs to have an effect: a selection for Cut, text on the
        // clipboard for Paste, an undone step for Redo. The others work on the typed text as it
        // stands.
        if (command == QLatin1String("Cut")) {
            press(QStringLiteral("Home, Ctrl+Shift+Right")); // "Note"
        } else if (command == QLatin1String("Paste")) {
            QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
        } else if (command == QLatin1String("Redo")) {
            app->undo();
        }
        // Declared outside the branch because the directory is deleted with the object, and the
        // file must still exist when Open reads it.
        QTemporaryDir dir;
        if (command == QLatin1String("Open...")) {
            QFile file(dir.filePath(QStringLiteral("notes.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("first\nlast");
            file.close();
            fake->open_answers.enqueue(file.fileName());
        }
        app->status->setText(QStringLiteral("stale"));
        answer_dont_save();

        QMenu *owner = menu == QLatin1String("file")
                           ? app->m_file
                           : (menu == QLatin1String("edit") ? app->m_edit : app->m_context);
        QAction *action = menu_item(owner, command);
        QVERIFY(action);
        // Triggering the menu's own action tests its connection too, which a direct call of the
        // application's method would pass by.
        action->trigger();

        // The command refreshed the status line itself, with the cursor where it left it.
        QCOMPARE(app->status->text(), status);
        QCOMPARE(app->status->text(),
                 quillet::status_text(area()->cursor_line(), area()->cursor_column() + 1,
                                      area()->char_count(), app->wrap_var));
    }

    void alt_combinations_type_nothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text"); // what the key event carries
        QTest::addColumn<QByteArray>("expected");
        const int alt = Qt::AltModifier;
        // The window's menu keys open their menus and type nothing.
        QTest::newRow("Alt+F") << int(Qt::Key_F) << alt << "f" << QByteArray("ab|");
        QTest::newRow("Alt+E") << int(Qt::Key_E) << alt << "e" << QByteArray("ab|");
        QTest::newRow("Alt+V") << int(Qt::Key_V) << alt << "v" << QByteArray("ab|");
        QTest::newRow("Alt+H") << int(Qt::Key_H) << alt << "h" << QByteArray("ab|");
        QTest::newRow("Alt+G") << int(Qt::Key_G) << alt << "g" << QByteArray("ab|");
        QTest::newRow("Alt+Q") << int(Qt::Key_Q) << alt << "q" << QByteArray("ab|");
        QTest::newRow("Alt+Shift+G") << int(Qt::Key_G) << int(alt | Qt::ShiftModifier) << "G"
                                     << QByteArray("ab|");
        QTest::newRow("Alt+1") << int(Qt::Key_1) << alt << "1" << QByteArray("ab|");
        QTest::newRow("Alt+Space") << int(Qt::Key_Space) << alt << " " << QByteArray("ab|");
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << alt << "\r" << QByteArray("ab|");
        QTest::newRow("Alt+Tab") << int(Qt::Key_Tab) << alt << "\t" << QByteArray("ab|");
        QTest::newRow("Alt+Backspace") << int(Qt::Key_Backspace) << alt << "\b"
                                       << QByteArray("ab|");
        QTest::newRow("Alt+Delete") << int(Qt::Key_Delete) << alt << "" << QByteArray("ab|");
        QTest::newRow("Alt+Home") << int(Qt::Key_Home) << alt << "" << QByteArray("ab|");
        QTest::newRow("Alt+Shift+Left")
            << int(Qt::Key_Left) << int(alt | Qt::ShiftModifier) << "" << QByteArray("ab|");
        // Third-level characters: AltGr as X delivers it, and Ctrl+Alt where it stands for
        // AltGr.
        QTest::newRow("AltGr+Q") << int(Qt::Key_At) << 0 << "@" << QByteArray("ab@|");
        QTest::newRow("AltGr+E with the group switch")
            << int(Qt::Key_E) << int(Qt::GroupSwitchModifier) << "\u20ac"
            << QByteArray("ab\xE2\x82\xAC|");
        QTest::newRow("Ctrl+Alt+E as AltGr")
            << int(Qt::Key_E) << int(Qt::ControlModifier | Qt::AltModifier) << "\u20ac"
            << QByteArray("ab\xE2\x82\xAC|");
    }

    void alt_combinations_type_nothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        area()->setFocus();
        // Typed, so that an undo would show.
        QTest::keyClicks(area(), QStringLiteral("ab"));
        // The text is passed explicitly because it cannot be derived from the key: AltGr+E carries
        // a euro sign on Key_E, and it is the mix of key, modifiers and text that decides whether
        // something is typed.
        QTest::sendKeyEvent(QTest::Click, area(), Qt::Key(key), text,
                            Qt::KeyboardModifiers(modifiers));
        // Alt with a menu letter may have opened a menu, which would take the "|" typed next.
        close_menus();
        // "|" shows where the next character goes: nowhere else than before.
        QTest::keyClick(area(), '|');
        QCOMPARE(area()->utf8(), expected);
        // An input method's commit is typed as ever.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u00fc"));
        QApplication::sendEvent(area(), &commit);
        QCOMPARE(area()->utf8(), expected + "\xC3\xBC");
    }

    void only_a_plain_editors_keys_act_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Equal anchor and caret mean a bare cursor. Offsets count from 0: 4 is before "Two", 7
        // the end of the first line, 8 the start of "Three" and 12 before the last "e" of it.
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("expected"); // "|" after the keys shows the cursor
        QTest::addColumn<QString>("clipboard");
        const QByteArray two_lines("One Two\nThree Four");
        const QString clip = QStringLiteral("clip");
        // The widget's own commands that a plain editor does not have change nothing.
        QTest::newRow("Ctrl+D duplicates no line")
            << two_lines << 4 << 4 << "Ctrl+D" << QByteArray("One |Two\nThree Four") << clip;
        QTest::newRow("Ctrl+T swaps no lines")
            << two_lines << 12 << 12 << "Ctrl+T" << QByteArray("One Two\nThre|e Four") << clip;
        QTest::newRow("Ctrl+L cuts no line")
            << two_lines << 4 << 4 << "Ctrl+L" << QByteArray("One |Two\nThree Four") << clip;
        QTest::newRow("Ctrl+Shift+L deletes no line")
            << two_lines << 4 << 4 << "Ctrl+Shift+L" << QByteArray("One |Two\nThree Four")
            << clip;
        QTest::newRow("Ctrl+Shift+T copies no line")
            << two_lines << 4 << 4 << "Ctrl+Shift+T" << QByteArray("One |Two\nThree Four")
            << clip;
        // "Two" is selected here and the closing "|" would overwrite it. Right first collapses the
        // selection to its end, so that the letters and their case stay visible in the result.
        QTest::newRow("Ctrl+U keeps the case")
            << two_lines << 4 << 7 << "Ctrl+U, Right" << QByteArray("One Two|\nThree Four")
            << clip;
        QTest::newRow("Ctrl+Shift+U keeps the case")
            << two_lines << 4 << 7 << "Ctrl+Shift+U, Right"
            << QByteArray("One Two|\nThree Four") << clip;
        QTest::newRow("Ctrl+Shift+Backspace deletes nothing")
            << two_lines << 4 << 4 << "Ctrl+Shift+Backspace"
            << QByteArray("One |Two\nThree Four") << clip;
        QTest::newRow("Ctrl+Shift+Delete deletes nothing")
            << two_lines << 4 << 4 << "Ctrl+Shift+Del" << QByteArray("One |Two\nThree Four")
            << clip;
        QTest::newRow("Insert turns on no overtype")
            << two_lines << 4 << 4 << "Ins" << QByteArray("One |Two\nThree Four") << clip;
        // Keyboards report Shift+Tab as the Backtab key, so that is the key to send. The tab in
        // front of the cursor has to survive.
        QTest::newRow("Shift+Tab dedents nothing")
            << QByteArray("\tab") << 1 << 1 << "Shift+Backtab" << QByteArray("\t|ab") << clip;
        QTest::newRow("Ctrl+[ stays")
            << two_lines << 12 << 12 << "Ctrl+[" << QByteArray("One Two\nThre|e Four") << clip;
        QTest::newRow("Ctrl+/ stays")
            << two_lines << 12 << 12 << "Ctrl+/" << QByteArray("One Two\nThre|e Four") << clip;
        QTest::newRow("Escape") << two_lines << 4 << 4 << "Esc"
                                << QByteArray("One |Two\nThree Four") << clip;
        // A plain editor's keys.
        QTest::newRow("arrows") << two_lines << 4 << 4 << "Right, Down, Left, Up"
                                << QByteArray("One |Two\nThree Four") << clip;
        QTest::newRow("Ctrl+arrows move by words, over line ends")
            << two_lines << 4 << 4 << "Ctrl+Right, Ctrl+Right, Ctrl+Left"
            << QByteArray("One Two\n|Three Four") << clip;
        // The closing "|" replaces a selection, which makes its extent visible: after two steps
        // from offset 4, "Tw" is selected and "One |o" remains.
        QTest::newRow("Shift+arrows select")
            << two_lines << 4 << 4 << "Shift+Right, Shift+Right" << QByteArray("One |o\nThree Four")
            << clip;
        QTest::newRow("Ctrl+Shift+arrows select words")
            << two_lines << 0 << 0 << "Ctrl+Shift+Right" << QByteArray("|Two\nThree Four")
            << clip;
        QTest::newRow("Home and End") << two_lines << 4 << 4 << "End, Home, End"
                                      << QByteArray("One Two|\nThree Four") << clip;
        QTest::newRow("Ctrl+Home and Ctrl+End")
            << two_lines << 4 << 4 << "Ctrl+End" << QByteArray("One Two\nThree Four|") << clip;
        QTest::newRow("Shift+Home selects") << two_lines << 12 << 12 << "Shift+Home"
                                            << QByteArray("One Two\n|e Four") << clip;
        // Everything from offset 4 to the end is selected and replaced by the "|", which leaves
        // "One " in front of it.
        QTest::newRow("Ctrl+Shift+End selects")
            << two_lines << 4 << 4 << "Ctrl+Shift+End" << QByteArray("One |") << clip;
        QTest::newRow("Page Up and Page Down") << two_lines << 4 << 4 << "PgDown"
                                               << QByteArray("One Two\nThree Four|") << clip;
        QTest::newRow("Shift+Page Up selects") << two_lines << 12 << 12 << "Shift+PgUp"
                                               << QByteArray("|e Four") << clip;
        QTest::newRow("Backspace and Delete") << two_lines << 4 << 4 << "Backspace, Del"
                                              << QByteArray("One|wo\nThree Four") << clip;
        QTest::newRow("Ctrl+Backspace deletes a word")
            << two_lines << 7 << 7 << "Ctrl+Backspace" << QByteArray("One |\nThree Four")
            << clip;
        QTest::newRow("Ctrl+Delete deletes a word")
            << two_lines << 0 << 0 << "Ctrl+Del" << QByteArray("|Two\nThree Four") << clip;
        QTest::newRow("Tab and Return") << two_lines << 4 << 4 << "Tab, Return"
                                        << QByteArray("One \t\n|Two\nThree Four") << clip;
        QTest::newRow("Ctrl+A selects all") << two_lines << 4 << 4 << "Ctrl+A"
                                            << QByteArray("|") << clip;
        // Putting the text in counts as one undo step, so a single Ctrl+Z empties the document.
        // The redo rows bring it back with the cursor at its end and not at offset 4.
        QTest::newRow("Ctrl+Z undoes") << two_lines << 4 << 4 << "Ctrl+Z" << QByteArray("|")
                                       << clip;
        QTest::newRow("Ctrl+Y redoes") << two_lines << 4 << 4 << "Ctrl+Z, Ctrl+Y"
                                       << QByteArray("One Two\nThree Four|") << clip;
        QTest::newRow("Ctrl+Shift+Z redoes")
            << two_lines << 4 << 4 << "Ctrl+Z, Ctrl+Shift+Z"
            << QByteArray("One Two\nThree Four|") << clip;
        // For the cut and copy rows the clipboard must change from "clip" to the selected "Two";
        // the rows that merely edit or move expect "clip" to be left alone.
        QTest::newRow("Ctrl+X") << two_lines << 4 << 7 << "Ctrl+X"
                                << QByteArray("One |\nThree Four") << "Two";
        QTest::newRow("Shift+Delete cuts") << two_lines << 4 << 7 << "Shift+Del"
                                           << QByteArray("One |\nThree Four") << "Two";
        QTest::newRow("Ctrl+C") << two_lines << 4 << 7 << "Ctrl+C, Right"
                                << QByteArray("One Two|\nThree Four") << "Two";
        QTest::newRow("Ctrl+Insert copies") << two_lines << 4 << 7 << "Ctrl+Ins, Right"
                                            << QByteArray("One Two|\nThree Four") << "Two";
        QTest::newRow("Ctrl+V") << two_lines << 4 << 4 << "Ctrl+V"
                                << QByteArray("One clip|Two\nThree Four") << clip;
        QTest::newRow("Shift+Insert pastes") << two_lines << 4 << 4 << "Shift+Ins"
                                             << QByteArray("One clip|Two\nThree Four") << clip;
        // The window's shortcuts reach the window.
        QTest::newRow("Ctrl+N is the window's New") << two_lines << 4 << 4 << "Ctrl+N"
                                                    << QByteArray("|") << clip;
        // Answered "2": the cursor goes to the start of line 2.
        QTest::newRow("Ctrl+G is the window's Go To Line")
            << two_lines << 4 << 4 << "Ctrl+G" << QByteArray("One Two\n|Three Four") << clip;
    }

    void only_a_plain_editors_keys_act()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QByteArray, expected);
        QFETCH(QString, clipboard);
        area()->setFocus();
        put(text);
        // SCI_SETSELECTION takes the caret first and the anchor second, the reverse of the column
        // order.
        sci(SCI_SETSELECTION, caret, anchor);
        // A known content before each row shows whether a key has touched the clipboard, and gives
        // the paste rows their text.
        QApplication::clipboard()->setText(QStringLiteral("clip"));
        if (keys == QLatin1String("Ctrl+N"))
            answer_dont_save();
        // Queued before the key is pressed, because the dialog asks for its answer while the key
        // press is still being handled.
        if (keys == QLatin1String("Ctrl+G"))
            fake->text_answers.enqueue(QStringLiteral("2"));
        press(keys);
        QTest::keyClick(area(), '|');
        QCOMPARE(area()->utf8(), expected);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        // None of these keys may change the size, neither through the application's setting nor
        // through the widget's own magnification.
        QCOMPARE(app->zoom_size, 11);
        QCOMPARE(sci(SCI_GETZOOM), sptr_t(0));
    }

    void undo_steps_data()
    {
        // Steps: "type:" text, "key:" key combinations, "save", "open:" file content,
        // "stamp" (Insert Date/Time). Then each Ctrl+Z leaves the next text.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<QByteArray>>("after_each_undo");
        // The first Ctrl+Z takes "three", the second "two" with its line end, the third "one" with
        // its own. A line end thus belongs to the step of the line it closes.
        QTest::newRow("every line end typed ends a step")
            << QStringList{"type:one", "key:Return", "type:two", "key:Return", "type:three"}
            << QList<QByteArray>{"one\ntwo\n", "one\n", ""};
        QTest::newRow("typing on after the cursor went away and back is a new step")
            << QStringList{"type:abc", "key:Left, Left, Right, Right", "type:def"}
            << QList<QByteArray>{"abc", ""};
        // The click puts the cursor near the top left and End brings it back behind "abc". The
        // text position is the same as before, yet "def" must not join the earlier step.
        QTest::newRow("typing after a click is a new step")
            << QStringList{"type:abc", "click", "key:End", "type:def"}
            << QList<QByteArray>{"abc", ""};
        // Each save closes the running step, so undoing gives exactly the texts that were saved,
        // "abcd" and then "ab", before the empty one.
        QTest::newRow("a step never reaches back past a save")
            << QStringList{"type:ab", "save", "type:cd", "save", "type:ef"}
            << QList<QByteArray>{"abcd", "ab", ""};
        QTest::newRow("typing after an undo is a new step")
            << QStringList{"type:abc", "key:Backspace", "key:Ctrl+Z", "type:d"}
            << QList<QByteArray>{"abc", ""};
        // The first Ctrl+Z removes "cd", Left moves the cursor, and Ctrl+Y must still bring "cd"
        // back. Had the move dropped the redo, the first undo checked would give an empty text and
        // not "ab" with its line end.
        QTest::newRow("a move after an undo keeps the redo")
            << QStringList{"type:ab", "key:Return", "type:cd", "key:Ctrl+Z, Left, Ctrl+Y"}
            << QList<QByteArray>{"ab\n", ""};
        // The first Ctrl+Z takes out the loaded text and leaves the document empty, the second
        // brings "before" back, and the third undoes its typing. Opening a file therefore keeps
        // the earlier history.
        QTest::newRow("Open is one step, and the text before comes back")
            << QStringList{"type:before", "open:first\nsecond\nthird"}
            << QList<QByteArray>{"", "before", ""};
        QTest::newRow("Insert Date/Time is a step of its own")
            << QStringList{"type:Note: ", "stamp", "type: done"}
            << QList<QByteArray>{"Note: <stamp>", "Note: ", ""};
        // The two Backspaces leave "seven" and form one step together: the first undo restores
        // both exclamation marks, the second removes all the typing.
        QTest::newRow("unbroken typing is one step")
            << QStringList{"type:seven!!", "key:Backspace, Backspace"}
            << QList<QByteArray>{"seven!!", ""};
    }

    void undo_steps()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<QByteArray>, after_each_undo);
        QTemporaryDir dir;
        // Gives save_file a path inside the temporary directory, which is removed with its files
        // when the test ends.
        app->filepath = dir.filePath(QStringLiteral("notes.txt"));
        area()->setFocus();
        for (const QString &step : steps) {
            // Takes everything after the first colon, so "type:Note: " keeps its second colon and
            // its trailing space. Steps without a colon get an empty argument.
            const QString argument = step.section(u':', 1);
            if (step.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(area(), argument);
            } else if (step.startsWith(QLatin1String("key:"))) {
                press(argument);
            } else if (step == QLatin1String("click")) {
                // A point just inside the top left corner, so the click lands at the start of the
                // text whatever the font's size.
                QTest::mouseClick(area()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
            } else if (step == QLatin1String("save")) {
                app->save_file();
                QVERIFY(!app->_modified_since_save);
            } else if (step.startsWith(QLatin1String("open:"))) {
                QFile file(dir.filePath(QStringLiteral("opened.txt")));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(argument.toUtf8());
                file.close();
                fake->open_answers.enqueue(file.fileName());
                answer_dont_save();
                app->open_file();
                QCOMPARE(area()->utf8(), argument.toUtf8());
            } else if (step == QLatin1String("stamp")) {
                app->insert_timestamp();
            } else {
                // A misspelt step stops the test here; skipped silently, it would make the undo
                // results hard to explain.
                QFAIL(qPrintable(step));
            }
        }
        for (const QByteArray &expected : after_each_undo) {
            QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
            // Each round undoes one step more than the last, so the list must run from the newest
            // state back to the oldest. Stamps are masked because their digits depend on the
            // clock.
            QCOMPARE(with_stamp_marked(area()->utf8()), expected);
        }
    }

    void timestamp_uses_a_fixed_format_in_any_locale()
    {
        // A default-constructed QLocale is a copy of the current default. It is put back at the
        // end because the setting holds for the whole process and later tests would inherit
        // German.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // 15:07 has to become 03:07 PM with a leading zero, and 5 March has to read 03/05, month
        // first. The second date covers half past midnight, which is 12:30 AM and not 00:30.
        const QDateTime afternoon(QDate(2026, 3, 5), QTime(15, 7));
        QCOMPARE(quillet::timestamp_text(afternoon), QStringLiteral("03:07 PM 03/05/2026"));
        const QDateTime morning(QDate(2026, 12, 31), QTime(0, 30));
        QCOMPARE(quillet::timestamp_text(morning), QStringLiteral("12:30 AM 12/31/2026"));
        QLocale::setDefault(saved);
    }

    void timestamp_is_inserted_at_the_cursor_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::newRow("no selection") << 4 << 4;
        // The three rows cover the ways the cursor can relate to a selection: none, text before it
        // ("abcd") and text after it ("efghi"). The stamp goes in at offset 4 in each.
        QTest::newRow("selection ending at the cursor") << 0 << 4;
        QTest::newRow("selection starting at the cursor") << 9 << 4;
    }

    void timestamp_is_inserted_at_the_cursor()
    {
        QFETCH(int, anchor);
        QFETCH(int, caret);
        put("abcdefghij");
        sci(SCI_SETSELECTION, caret, anchor);
        const QByteArray before_selection = selected();
        QSignalSpy changes(area(), &TextArea::content_changed);
        app->insert_timestamp();
        QCOMPARE(changes.count(), 1);
        QVERIFY(app->_modified_since_save);

        const QByteArray text = area()->utf8();
        // The anchors at both ends make sure that all ten letters are still there and that the
        // stamp stands between "d" and "e", so the selected text was not replaced.
        const QRegularExpression stamp(QStringLiteral(
            "^abcd\\d\\d:\\d\\d [AP]M \\d\\d/\\d\\d/\\d{4}efghij$"));
        QVERIFY2(stamp.match(QString::fromUtf8(text)).hasMatch(), text.constData());
        QCOMPARE(selected(), before_selection);
        // The text was ten bytes long before, so what exceeds that is the stamp: 29 - 10 = 19.
        const sptr_t stamp_length = text.size() - 10;
        const sptr_t cursor = sci(SCI_GETCURRENTPOS);
        // With "abcd" selected the cursor stays at 4, in front of the stamp. In the other rows it
        // moves behind the stamp to 4 + 19 = 23, and a selection that began there moves along with
        // its text, still "efghi".
        if (anchor < caret)
            QCOMPARE(cursor, sptr_t(caret)); // moving it would widen the selection
        else
            QCOMPARE(cursor, caret + stamp_length);
    }
};

// Supplies main() with the Qt application the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEditing)
#include "test_editing.moc"

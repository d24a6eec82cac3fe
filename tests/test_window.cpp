// SPDX-License-Identifier: GPL-3.0-or-later
// The window at start-up, the title and status line, and how changes are reported.
#include "app/quillet_app.h"
#include "document/text/text_area.h"
#include "support/app_fixture.h"
#include "theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using quillet::TextArea;

// Each test gets its own running window from the fixture and drives it with real key and mouse
// events, with Scintilla messages through sci(), or by setting the window's fields. The results
// are read from the title, the status line, the scrollbars and the text. Scintilla positions are
// byte offsets, while the status line counts characters, and many of the expected values turn on
// that difference.
class TestWindow : public AppFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // This runs before every data row too, so text, undo history and the modified flag never
        // carry over from one row to the next.
        QVERIFY(start_app(true));
        area()->setFocus();
    }

    void cleanup() { stop_app(); }

    void starts_untitled_dark_and_ready()
    {
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt - Quillet"));
        QCOMPARE(app->size(), QSize(1000, 650));
        QCOMPARE(app->minimumSize(), QSize(640, 380));
        // "Ready" must survive start-up and the focus set in init(). The line and column text
        // replaces it only once something refreshes the line.
        QCOMPARE(app->status->text(), QStringLiteral("Ready"));
        QVERIFY(app->dark_mode);
        QCOMPARE(quillet::theme::appearance_mode(), QStringLiteral("dark"));
        QCOMPARE(quillet::theme::default_color_theme(), QStringLiteral("blue"));
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->zoom_size, 11);
        QVERIFY(!app->wrap_var);
        // The window's wrap flag and the editor's wrap mode are separate states, so both are
        // checked to agree from the start.
        QCOMPARE(area()->wrapMode(), TextArea::WrapNone);
        QVERIFY(app->hsb->isVisible());
        QVERIFY(app->vsb->isVisible());
        QCOMPARE(area()->background_color(), QColor(Qt::black));
        QCOMPARE(area()->text_color(), QColor(Qt::white));
        QCOMPARE(area()->caret_color(), QColor(Qt::white));
        QCOMPARE(area()->byte_length(), 0);
    }

    void start_size_fits_the_screen_data()
    {
        QTest::addColumn<QString>("screen_name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        // The offscreen frame is 2 pixels on each side.
        QTest::newRow("a desktop: as designed") << "desktop" << QSize(1000, 650) << QSize(640, 380);
        // The frame takes 4 pixels each way: 800 - 4 = 796 and 500 - 4 = 496. Both are still above
        // 640x380, so the minimum stays as designed.
        QTest::newRow("800x500: the largest that fits")
            << "small" << QSize(796, 496) << QSize(640, 380);
        // Here 600 - 4 = 596 and 300 - 4 = 296 fall below 640x380. The minimum has to shrink as
        // well, because a window cannot be made smaller than its minimum size.
        QTest::newRow("600x300: below the minimum too")
            << "tiny" << QSize(596, 296) << QSize(596, 296);
    }

    void start_size_fits_the_screen()
    {
        QFETCH(QString, screen_name);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        const QList<QScreen *> screens = QGuiApplication::screens();
        const auto named = std::find_if(screens.begin(), screens.end(), [&](QScreen *screen) {
            return screen->name() == screen_name;
        });
        QVERIFY2(named != screens.end(), "the offscreen screens of offscreen_screens.json");
        // This is a second window beside the fixture's own, because the screen has to be chosen
        // before the window is first shown.
        QuilletApp window;
        // Started on that screen: the window goes to the screen its place lies on.
        window.setScreen(*named);
        window.move((*named)->geometry().topLeft());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), size);
        QCOMPARE(window.minimumSize(), minimum);
        const QRect available = (*named)->availableGeometry();
        // The size checked above leaves out the frame. The frame's rectangle is what must lie on
        // the screen, borders included.
        const QRect frame = window.frameGeometry();
        QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(frame.x()).arg(frame.y())
                                                           .arg(frame.width()).arg(frame.height())));
        // Only a window that had to shrink is expected in the middle; for the designed size, lying
        // within the screen is enough.
        if (size != QSize(1000, 650)) {
            // Centred.
            QVERIFY(qAbs((frame.left() - available.left()) - (available.right() - frame.right())) <= 1);
            // When the spare space is an odd number of pixels, the two sides cannot be equal, so a
            // difference of one is allowed.
            QVERIFY(qAbs((frame.top() - available.top()) - (available.bottom() - frame.bottom())) <= 1);
        }
    }

    void font_is_eleven_points_and_fixed_pitch()
    {
        QCOMPARE(area()->editor_font().family(), QStringLiteral("Consolas"));
        QCOMPARE(area()->editor_font().pointSize(), 11);
        // QFontInfo describes the font that was really found, while editor_font() holds the one
        // asked for. Without Consolas on the system, the replacement still has to be fixed pitch.
        QVERIFY(QFontInfo(area()->editor_font()).fixedPitch());
        // The family Scintilla really draws with must be the fixed-pitch one font matching chose.
        char family[256] = {};
        area()->sends(SCI_STYLEGETFONT, STYLE_DEFAULT, family);
        QCOMPARE(QString::fromUtf8(family), QFontInfo(area()->editor_font()).family());
        QCOMPARE(sci(SCI_STYLEGETSIZE, STYLE_DEFAULT), 11);
    }

    void plain_text_area_without_margins()
    {
        // With no margins at all, the loop below would check nothing and still pass.
        QVERIFY(sci(SCI_GETMARGINS) > 0);
        for (sptr_t margin = 0; margin < sci(SCI_GETMARGINS); ++margin)
            QCOMPARE(sci(SCI_GETMARGINWIDTHN, static_cast<uptr_t>(margin)), sptr_t(0));
        QCOMPARE(area()->frameShape(), QFrame::NoFrame);
        // Plain text keeps no style bytes, only the lines on screen keep their layout, and
        // runs of ASCII in the fixed-pitch font are placed without measuring.
        QCOMPARE(sci(SCI_GETDOCUMENTOPTIONS) & SC_DOCUMENTOPTION_STYLES_NONE,
                 sptr_t(SC_DOCUMENTOPTION_STYLES_NONE));
        QCOMPARE(sci(SCI_GETLAYOUTCACHE), sptr_t(SC_CACHE_PAGE));
        QCOMPARE(sci(SCI_STYLEGETCHECKMONOSPACED, STYLE_DEFAULT), sptr_t(1));
        // With UTF-8 as the code page, positions in the text are byte offsets, which the
        // selections and caret moves in these tests rely on.
        QCOMPARE(sci(SCI_GETCODEPAGE), sptr_t(SC_CP_UTF8));
    }

    void only_the_themed_scrollbars_ever_show()
    {
        QByteArray lines;
        // Every third line is 400 characters wide and the rest 10. Unwrapped, the long ones
        // overflow sideways, and 300 lines overflow downwards in either mode.
        for (int i = 0; i < 300; ++i)
            lines += QByteArray(i % 3 == 0 ? 400 : 10, 'w') + '\n';
        put(lines);
        for (bool wrap : {true, false, true, false}) {
            // The flag is set first, and toggle_wrap() then brings the view into line with it.
            // Going round twice, with a zoom step each time, catches a bar that comes back only
            // after a later change of layout.
            app->wrap_var = wrap;
            app->toggle_wrap();
            app->zoom(+1);
            QVERIFY(wait_for_view());
            QVERIFY(!area()->verticalScrollBar()->isVisible());
            QVERIFY(!area()->horizontalScrollBar()->isVisible());
            // The text takes the whole area: no room is kept for a bar of the widget's own.
            QCOMPARE(area()->viewport()->geometry(), area()->rect());
        }
        QVERIFY(app->vsb->isVisible());
        QVERIFY(app->vsb->maximum() > 0);
    }

    void the_widget_shows_no_menu_of_its_own()
    {
        // A right-click brings up the window's menu of Edit commands, never the widget's own.
        put("some text");
        const QPoint at(10, 10);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, area()->viewport()->mapToGlobal(at));
        // The event goes straight to the viewport, where the mouse would deliver it, with the same
        // point in local and global coordinates.
        QApplication::sendEvent(area()->viewport(), &menu);
        QCoreApplication::processEvents();
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(popup);
        QVERIFY(popup != app->m_edit);
        // The popup is a menu of its own, but it holds the very same action objects as the Edit
        // menu, in the same order.
        QCOMPARE(popup->actions(), app->m_edit->actions());
        // An open popup grabs the mouse and keyboard, so it is closed before the test ends.
        popup->close();
        QCOMPARE(area()->utf8(), QByteArray("some text"));
    }

    void title_marks_first_change_only()
    {
        // The spy counts title changes: the first letter adds the star, and the two after it must
        // not touch the title again.
        QSignalSpy titles(app.get(), &QWidget::windowTitleChanged);
        QTest::keyClick(area(), Qt::Key_A);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt* - Quillet"));
        QVERIFY(app->_modified_since_save);
        QCOMPARE(titles.count(), 1);
        QTest::keyClicks(area(), QStringLiteral("bc"));
        QCOMPARE(titles.count(), 1);
        QCOMPARE(app->status->text(), QStringLiteral("Ln 1, Col 4    Chars 3    NOWRAP"));
    }

    void undo_back_to_saved_text_still_counts_as_change()
    {
        QTest::keyClick(area(), Qt::Key_A);
        // Undo leaves the text empty, just as it started, yet the flag stays set. It records that
        // a change happened and is not worked out by comparing texts.
        QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(area()->byte_length(), 0);
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt* - Quillet"));
    }

    void window_title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        // An empty path stands for a document without a file and is shown as Untitled.txt.
        QTest::newRow("new") << QString() << false << "Untitled.txt - Quillet";
        QTest::newRow("new, changed") << QString() << true << "Untitled.txt* - Quillet";
        // Only the part after the last slash is shown, and the star follows the name directly.
        QTest::newRow("opened, changed") << "/home/u/docs/notes.txt" << true
                                         << "notes.txt* - Quillet";
        QTest::newRow("saved") << "/tmp/a b.md" << false << "a b.md - Quillet";
    }

    void window_title()
    {
        QFETCH(QString, path);
        QFETCH(bool, modified);
        QFETCH(QString, title);
        // The fields are set by hand, so _update_title() has to be called to bring the title up to
        // date. The paths need not exist, since only their text is used here.
        app->filepath = path;
        app->_modified_since_save = modified;
        app->_update_title();
        QCOMPARE(app->windowTitle(), title);
    }

    void status_line_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("cursor"); // byte position, -1 for the end
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << -1 << false
                               << "Ln 1, Col 1    Chars 0    NOWRAP";
        QTest::newRow("abc") << QByteArray("abc") << -1 << false
                             << "Ln 1, Col 4    Chars 3    NOWRAP";
        QTest::newRow("two lines, wrap") << QByteArray("ab\ncd") << -1 << true
                                         << "Ln 2, Col 3    Chars 5    WRAP";
        // The emoji takes four bytes in UTF-8 and two units in UTF-16 but counts as one, so a,
        // emoji and b make 3 characters. The literal is split before "b" because the hex escape
        // would otherwise take that letter as another digit.
        QTest::newRow("emoji is one character")
            << QByteArray("a\xF0\x9F\x98\x80" "b") << -1 << false
            << "Ln 1, Col 4    Chars 3    NOWRAP";
        // Byte 4 is just behind the four-byte emoji, so the caret has passed one character and
        // stands in column 2.
        QTest::newRow("cursor after emoji") << QByteArray("\xF0\x9F\x98\x80xy") << 4 << false
                                            << "Ln 1, Col 2    Chars 3    NOWRAP";
        // A tab moves the column on by one and is not expanded to the next tab stop.
        QTest::newRow("tab is one") << QByteArray("\tx") << -1 << false
                                    << "Ln 1, Col 3    Chars 2    NOWRAP";
        // Two letters, two line ends, two letters and one line end make 7. After the last line end
        // the caret is on a fourth, empty line.
        QTest::newRow("line ends count one each") << QByteArray("ab\n\ncd\n") << -1 << false
                                                  << "Ln 4, Col 1    Chars 7    NOWRAP";
        // The second line holds a two-byte and a three-byte character, so the caret is at column 3
        // and not 6. With x and the line end, that makes 4 characters.
        QTest::newRow("multibyte columns") << QByteArray("x\n\xC3\xA9\xE2\x82\xAC") << -1
                                           << false << "Ln 2, Col 3    Chars 4    NOWRAP";
        QTest::newRow("cursor at start") << QByteArray("abc\ndef") << 0 << false
                                         << "Ln 1, Col 1    Chars 7    NOWRAP";
        // The length is given because the array would otherwise end at the NUL, leaving only the
        // "a".
        QTest::newRow("NUL is a character") << QByteArray("a\0b", 3) << -1 << false
                                            << "Ln 1, Col 4    Chars 3    NOWRAP";
    }

    void status_line()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, cursor);
        QFETCH(bool, wrap);
        QFETCH(QString, expected);
        put(content);
        // A cursor of -1 becomes the length in bytes, which is the position behind the last
        // character.
        sci(SCI_GOTOPOS, cursor < 0 ? area()->byte_length() : cursor);
        // Only the flag is set and toggle_wrap() is not called, so the last word of the line has
        // to come from the flag.
        app->wrap_var = wrap;
        app->update_status();
        QCOMPARE(app->status->text(), expected);
    }

    // A count that is kept up to date edit by edit can drift, most easily where bytes and
    // characters differ, hence the accented letters in the text.
    void running_count_follows_edits()
    {
        // Typing, replacing a selection, deleting and undoing must keep the running count
        // equal to a fresh count of the whole text.
        type(QStringLiteral("h\u00e9llo w\u00f6rld"));
        sci(SCI_SETSEL, 1, 7); // "éllo " (two-byte é)
        // The letter replaces six bytes that are only five characters, so counting the removed
        // bytes would put the total off by one.
        QTest::keyClick(area(), Qt::Key_X);
        QTest::keyClick(area(), Qt::Key_Backspace);
        QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(area(), Qt::Key_Y, Qt::ControlModifier);
        const QString whole = QString::fromUtf8(area()->utf8());
        // In UCS-4 each character is one element, so the size is a true count even where UTF-16
        // would need two units.
        QCOMPARE(area()->char_count(), qint64(whole.toUcs4().size()));
        // Removing everything has to bring the count to exactly 0; any earlier slip would be left
        // over here.
        sci(SCI_SELECTALL);
        QTest::keyClick(area(), Qt::Key_Delete);
        QCOMPARE(area()->char_count(), 0);
    }

    void one_notification_per_action_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("type a letter") << "type" << 1;
        // Typing over a selection is a deletion followed by an insertion, yet it must be reported
        // once.
        QTest::newRow("type over a selection") << "replace" << 1;
        // Scintilla joins letters typed in a row into one undo step, so a single Ctrl+Z takes back
        // all seven.
        QTest::newRow("undo seven typed letters") << "undo" << 1;
        QTest::newRow("undo with empty history") << "undo-empty" << 0;
        QTest::newRow("paste over a selection") << "paste" << 1;
        QTest::newRow("backspace") << "backspace" << 1;
        QTest::newRow("cut with the keyboard") << "cut" << 1;
        QTest::newRow("arrow key") << "arrow" << 0;
        QTest::newRow("input method commit") << "ime" << 1;
        QTest::newRow("programmatic change outside an action") << "outside" << 1;
    }

    void one_notification_per_action()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        // The row for an empty history must not type anything, or there would be something to
        // undo. The others start with "abcdefg" and "bcd" selected, which is bytes 1 to 4.
        if (action != QLatin1String("undo-empty")) {
            QTest::keyClicks(area(), QStringLiteral("abcdefg"));
            sci(SCI_SETSEL, 1, 4);
        }
        // The spy starts after the preparation, so the letters typed above are not counted.
        QSignalSpy changes(area(), &TextArea::content_changed);
        if (action == QLatin1String("type") || action == QLatin1String("replace")) {
            // Moving the caret to the end drops the selection, which makes this a plain insertion.
            // The "replace" row keeps the selection and types over it.
            if (action == QLatin1String("type"))
                sci(SCI_GOTOPOS, 7);
            QTest::keyClick(area(), Qt::Key_Q);
        } else if (action == QLatin1String("undo") || action == QLatin1String("undo-empty")) {
            QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
        } else if (action == QLatin1String("paste")) {
            QApplication::clipboard()->setText(QStringLiteral("xyz\n"));
            QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
        } else if (action == QLatin1String("cut")) {
            QTest::keyClick(area(), Qt::Key_X, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bcd"));
            QCOMPARE(area()->utf8(), QByteArray("aefg"));
        } else if (action == QLatin1String("backspace")) {
            QTest::keyClick(area(), Qt::Key_Backspace);
        } else if (action == QLatin1String("arrow")) {
            // The arrow key only drops the selection and moves the caret; the text stays the same,
            // so nothing is to be reported.
            QTest::keyClick(area(), Qt::Key_Left);
        } else if (action == QLatin1String("ime")) {
            // An input method delivers finished text in an event of its own, without a key press,
            // so this takes another way into the editor than typing.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\u00fc"));
            QApplication::sendEvent(area(), &commit);
        } else if (action == QLatin1String("outside")) {
            sci(SCI_SETSEL, 0, 2);
            // No key event surrounds this edit, so the report waits for the event loop. The count
            // is still 0 right after the call and becomes 1 once events are processed.
            area()->sends(SCI_REPLACESEL, 0, "zz");
            QCOMPARE(changes.count(), 0); // reported after the edit, never before it lands
            QCoreApplication::processEvents();
        }
        QCOMPARE(changes.count(), expected);
        // Rows that expect no report skip these checks: for "arrow", the letters typed beforehand
        // have already set the flag.
        if (expected > 0) {
            QVERIFY(app->_modified_since_save);
            QVERIFY(app->status->text().startsWith(QLatin1String("Ln ")));
        }
    }

    void a_screen_reader_finds_a_plain_editable_text()
    {
        // Accessibility is switched on before the editor is asked for its interface, as if a
        // screen reader were running during the edits.
        QAccessible::setActive(true);
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(area());
        QVERIFY(interface && interface->isValid());
        QCOMPARE(interface->role(), QAccessible::EditableText);
        QSignalSpy changes(area(), &TextArea::content_changed);
        type(QStringLiteral("ab"));
        QTest::keyClick(area(), Qt::Key_Backspace);
        // Two letters and one backspace make three reports, so active accessibility adds none of
        // its own.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(area()->char_count(), 1);
        // Only the cheap "about to change" notifications are ever on.
        QCOMPARE(sci(SCI_GETMODEVENTMASK), sptr_t(SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE));
        // This setting holds for the whole process and would otherwise stay on for the tests that
        // follow.
        QAccessible::setActive(false);
    }

    void characters_beyond_the_bmp_are_typed()
    {
        // Such a character is a surrogate pair in a QString. One arrives by typing and the other
        // by input method, and neither may be split into halves: the result is 8 bytes but 2
        // characters.
        type(QString::fromUcs4(U"\U0001F600"));
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUcs4(U"\U0001F680"));
        QApplication::sendEvent(area(), &commit);
        QCOMPARE(area()->utf8(), QByteArray("\xF0\x9F\x98\x80\xF0\x9F\x9A\x80"));
        QCOMPARE(area()->char_count(), 2);
        app->update_status();
        QCOMPARE(app->status->text(), QStringLiteral("Ln 1, Col 3    Chars 2    NOWRAP"));
    }

    void releases_refresh_the_status_line()
    {
        QCOMPARE(app->status->text(), QStringLiteral("Ready"));
        // Letting go of Shift changes neither text nor caret, yet the release alone must replace
        // "Ready" with the position.
        QTest::keyRelease(area(), Qt::Key_Shift);
        QCOMPARE(app->status->text(), QStringLiteral("Ln 1, Col 1    Chars 0    NOWRAP"));

        put("abc\ndef");
        // A made-up text is put in so that a refresh can be seen even where the position has not
        // changed.
        app->status->setText(QStringLiteral("stale"));
        QTest::mouseClick(area()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        QVERIFY(app->status->text().startsWith(QLatin1String("Ln ")));

        app->status->setText(QStringLiteral("stale"));
        const QString title = app->windowTitle();
        sci(SCI_GOTOPOS, 0);
        QTest::keyClick(area(), Qt::Key_Down);
        QTest::keyClick(area(), Qt::Key_Right);
        QCOMPARE(app->status->text(), QStringLiteral("Ln 2, Col 2    Chars 7    NOWRAP"));
        QCOMPARE(app->windowTitle(), title);
    }

    void long_line_stays_one_line_and_scrolls_to_its_end()
    {
        put(QByteArray(10000, 'x'));
        QCOMPARE(sci(SCI_GETLINECOUNT), 1);
        // The horizontal range grows only after painting, so a repaint is forced and the range is
        // then given time to widen.
        app->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(app->hsb->maximum() > 0, 5000);
        app->hsb->setValue(app->hsb->maximum());
        // The window's bar, the editor's hidden bar and Scintilla's own offset must hold the same
        // value, or the text would not be where the visible bar says.
        QCOMPARE(area()->horizontalScrollBar()->value(), app->hsb->maximum());
        QCOMPARE(sci(SCI_GETXOFFSET), sptr_t(app->hsb->maximum()));
    }

    void horizontal_range_follows_the_document_shown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("New") << "new";
        QTest::newRow("Open a short file") << "open";
        QTest::newRow("Zoom back to the start size") << "zoom";
        QTest::newRow("Word Wrap on and off after the long line went") << "wrap";
        QTest::newRow("Ctrl+A and Delete") << "delete";
    }

    void horizontal_range_follows_the_document_shown()
    {
        QFETCH(QString, action);
        // 100 characters fit the area at 11 points, not at 20; 10,000 never do.
        const bool zoom = action == QLatin1String("zoom");
        put(QByteArray(zoom ? 100 : 10000, 'x') + "\nshort");
        if (zoom)
            app->zoom(20 - app->zoom_size);
        app->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(app->hsb->maximum() > 0, 5000);
        // Scrolling halfway first means that an offset left over from the old document would show
        // up in the final checks.
        app->hsb->setValue(app->hsb->maximum() / 2);

        // The folder is declared outside the branches so that its file is there until the test
        // ends.
        QTemporaryDir dir;
        if (action == QLatin1String("new")) {
            // The answer has to be in place before new_file() is called, because the changed text
            // makes the window ask about saving during that call.
            answer_dont_save();
            app->new_file();
        } else if (action == QLatin1String("open")) {
            QFile file(dir.filePath(QStringLiteral("short.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("a short line\nand another");
            // Closing writes out what is still buffered, so the window reads the complete file.
            file.close();
            // The path for the open dialog and the reply about unsaved changes are both prepared
            // before open_file() runs, as it uses them during the call.
            fake->open_answers.enqueue(file.fileName());
            answer_dont_save();
            app->open_file();
        } else if (action == QLatin1String("zoom")) {
            app->hsb->setValue(0);
            app->reset_zoom();
        } else if (action == QLatin1String("delete")) {
            area()->setFocus();
            QTest::keyClick(area(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(area(), Qt::Key_Delete);
            QCOMPARE(area()->byte_length(), 0);
        } else {
            // The range covers the 10,000 letters and the line end behind them, so only "short" is
            // left when wrapping goes on and off.
            sci(SCI_SETSEL, 0, 10001);
            QTest::keyClick(area(), Qt::Key_Delete);
            app->wrap_var = true;
            app->toggle_wrap();
            app->wrap_var = false;
            app->toggle_wrap();
        }
        // The widget widens its range from a tick that it starts on painting: once that has
        // passed, the range has had its chance to widen, and it stays at none.
        app->repaint();
        QTRY_VERIFY(!widget_tick_pending());
        QCOMPARE(app->hsb->maximum(), 0);
        QCOMPARE(app->hsb->value(), 0);
        QCOMPARE(sci(SCI_GETXOFFSET), sptr_t(0));
    }

    void scrollbars_follow_the_view_both_ways()
    {
        QByteArray lines;
        for (int i = 0; i < 500; ++i)
            lines += "line\n";
        put(lines);
        QTRY_VERIFY_WITH_TIMEOUT(app->vsb->maximum() > 100, 5000);
        app->vsb->setValue(40);
        QCOMPARE(sci(SCI_GETFIRSTVISIBLELINE), 40);
        sci(SCI_SETFIRSTVISIBLELINE, 90);
        QCOMPARE(app->vsb->value(), 90);
        // The page step sets the length of the thumb, so the visible bar needs the same one as the
        // hidden bar it stands in for.
        QCOMPARE(app->vsb->pageStep(), area()->verticalScrollBar()->pageStep());
    }

    void about_box_names_the_app()
    {
        app->about();
        // The box goes to the fixture's fake, which notes the kind of dialog and its text, so the
        // test can read them back.
        QCOMPARE(fake->asked, QStringList{QStringLiteral("information")});
        // The noted message has its parts joined by "|": the title comes first and the text
        // second. The text must be two lines, with the name on the first.
        const QStringList parts = fake->messages.constFirst().split(u'|');
        QCOMPARE(parts.at(0), QStringLiteral("Quillet"));
        QCOMPARE(parts.at(1).split(u'\n').size(), 2);
        QCOMPARE(parts.at(1).split(u'\n').constFirst(), QStringLiteral("Quillet"));
    }
};

// The macro supplies main() with an application object. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"

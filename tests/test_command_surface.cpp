// SPDX-License-Identifier: GPL-3.0-or-later
// The top bar, the popup menus and their palettes, the shortcuts and the appearance toggle.
#include "search/find_bar.h"
#include "support/app_fixture.h"
#include "support/contrast.h"
#include "theme/colors.h"
#include "theme/theme.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using quillet::TextArea;

namespace {

// "---" stands for a separator, a trailing " [x]" for a check item.
QStringList describe(const QMenu *menu)
{
    // An action counts as a check item when it can be checked, whether or not it is checked now,
    // so the list for a menu is the same before and after Word Wrap is triggered.
    QStringList items;
    for (const QAction *action : menu->actions()) {
        // Separators are sorted out first because their text says nothing useful; the marker keeps
        // their place in the order that the tests compare.
        if (action->isSeparator())
            items << QStringLiteral("---");
        else
            items << action->text() + (action->isCheckable() ? QStringLiteral(" [x]") : QString());
    }
    return items;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and again around each data row, so a
// test may leave the zoom, the wrap or the colours changed. The tests rely on the state that
// follows start_app(true): dark colours, zoom size 11 and word wrap off. A slot whose name ends in
// _data fills the table of rows for the slot with the same name without the ending.
class TestCommandSurface : public AppFixture
{
    Q_OBJECT

private:
    // The order is a contract: data rows and button lists use 0 for File, 1 for Edit, 2 for View
    // and 3 for Help. The text area's own menu is left out, so tests that need it add
    // app->m_context themselves.
    QList<QMenu *> menus() const { return {app->m_file, app->m_edit, app->m_view, app->m_help}; }

    // A failing QCOMPARE returns from this helper only. The test is marked as failed, but its
    // caller carries on with the next statement.
    void check_menu_palette(const QMenu *menu, const quillet::theme::MenuColors &colors)
    {
        const QPalette palette = menu->palette();
        QCOMPARE(palette.color(QPalette::Window), colors.bg);
        QCOMPARE(palette.color(QPalette::WindowText), colors.fg);
        QCOMPARE(palette.color(QPalette::Highlight), colors.activebackground);
        QCOMPARE(palette.color(QPalette::HighlightedText), colors.activeforeground);
    }

    // How far the menu's first item lies from the bottom-left corner of `button`.
    static int offset_from_button(QMenu *menu, QWidget *button)
    {
        // Rows run from 0 to height - 1, so y = height is the first row below the button. Both
        // points are turned into global coordinates because the menu is a window of its own.
        const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
        const QRect first = menu->actionGeometry(menu->actions().constFirst());
        // The distance is the sum of the horizontal and vertical offsets: an item 3 pixels to the
        // right and 2 below the corner gives 5. Callers accept up to 8, which leaves room for the
        // menu's edge and padding around the first item.
        return (menu->mapToGlobal(first.topLeft()) - corner).manhattanLength();
    }

    // Gives null while no popup is open, or when the active popup is not a QMenu, so it can be
    // polled with QTRY_COMPARE until the expected menu appears.
    QMenu *open_popup() const { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }

private Q_SLOTS:
    void init()
    {
        // A failure here keeps the test function from running without a started application.
        QVERIFY(start_app(true));
        // A widget reports hasFocus() only while its window is the active one, and many tests wait
        // for exactly that.
        app->activateWindow();
    }
    void cleanup()
    {
        // A failed check returns from a test before it reaches its own hide(), and some tests end
        // with a menu still open. Popups are closed here, before the window they belong to is
        // taken down.
        for (QMenu *menu : menus())
            menu->hide();
        // Hidden separately because menus() does not contain it.
        app->m_context->hide();
        stop_app();
    }

    void top_bar_layout()
    {
        QCOMPARE(app->topbar->height(), 34);
        QCOMPARE(app->topbar->corner_radius(), 0);
        QCOMPARE(app->topbar->geometry().topLeft(), QPoint(0, 0));
        // The positions follow from a margin of 8, a width of 70 and a gap of 8: 8 + 70 + 8 = 86,
        // then 86 + 78 = 164 and 164 + 78 = 242. Changing one width or gap moves each button after
        // it.
        const struct {
            quillet::theme::ThemedButton *button;
            const char *label;
            int x;
            int width;
        } expected[] = {{app->btn_file, "File", 8, 70},
                        {app->btn_edit, "Edit", 86, 70},
                        {app->btn_view, "View", 164, 70},
                        {app->btn_help, "Help", 242, 70}};
        for (const auto &e : expected) {
            QCOMPARE(e.button->text(), QLatin1String(e.label));
            QCOMPARE(e.button->accessibleName(), QLatin1String(e.label));
            QCOMPARE(e.button->width(), e.width);
            // mapTo() gives the place within the bar even if the button sits in a nested
            // container, where its own x() would be relative to that container.
            const QPoint at = e.button->mapTo(app->topbar, QPoint(0, 0));
            QCOMPARE(at.x(), e.x);
            QCOMPARE(at.y(), 4);
        }
        QCOMPARE(app->btn_toggle->text(), QStringLiteral("Toggle Dark Mode"));
        QCOMPARE(app->btn_toggle->width(), 160);
        const QPoint toggle = app->btn_toggle->mapTo(app->topbar, QPoint(0, 0));
        // The toggle is tied to the right side: its right edge lies 8 pixels before the end of the
        // bar.
        QCOMPARE(toggle.x() + 160, app->topbar->width() - 8);
        app->resize(700, 500);
        // The layout may settle only after the resize has been processed, hence the polling. At a
        // width of 700 the right edge must come to 692, so the button starts at 532.
        QTRY_COMPARE(app->btn_toggle->mapTo(app->topbar, QPoint(0, 0)).x() + 160, 700 - 8);
    }

    void menu_items_data()
    {
        QTest::addColumn<int>("menu");
        // The items are written in the form that describe() produces, in menu order, so an added,
        // renamed or moved item fails the comparison.
        QTest::addColumn<QStringList>("items");
        QTest::newRow("File") << 0 << QStringList{"New", "Open...", "Save", "Save As...", "---",
                                                  "Exit"};
        // After the Edit menu's own items, a separator and the find commands.
        QTest::newRow("Edit") << 1 << QStringList{"Undo", "Redo", "---", "Cut", "Copy", "Paste",
                                                  "Select All", "---", "Insert Date/Time", "---",
                                                  "Find...", "Find Next", "Find Previous",
                                                  "Replace...", "Go To Line..."};
        QTest::newRow("View") << 2 << QStringList{"Word Wrap [x]", "Zoom In", "Zoom Out",
                                                  "Reset Zoom"};
        QTest::newRow("Help") << 3 << QStringList{"About"};
    }

    void menu_items()
    {
        QFETCH(int, menu);
        QFETCH(QStringList, items);
        QMenu *m = menus().at(menu);
        QCOMPARE(describe(m), items);
        // The window is the parent, which ties the lifetime of the menu to it through Qt's
        // ownership of children.
        QCOMPARE(m->parentWidget(), app.get());
        QVERIFY(!m->isTearOffEnabled());
        for (const QAction *action : m->actions()) {
            QVERIFY(action->isEnabled());
            // The menu items carry no shortcut although keys such as Ctrl+N do work. The keys are
            // therefore bound elsewhere, and giving an item the same shortcut as well could make
            // the key ambiguous in Qt.
            QVERIFY(action->shortcut().isEmpty());
        }
    }

    void menu_items_run_their_commands()
    {
        // trigger() runs a command without opening the menu. Cut needs the selection made by
        // Select All, and Undo then has to bring back all three bytes.
        put("abc");
        menu_item(app->m_edit, QStringLiteral("Select All"))->trigger();
        menu_item(app->m_edit, QStringLiteral("Cut"))->trigger();
        QCOMPARE(area()->byte_length(), 0);
        menu_item(app->m_edit, QStringLiteral("Undo"))->trigger();
        QCOMPARE(area()->utf8(), QByteArray("abc"));
        // The size starts at 11: one step in gives 12, two steps out give 10, and the reset
        // returns to 11. Leaving 10 rather than 12 for the reset shows that it does not merely
        // step down.
        menu_item(app->m_view, QStringLiteral("Zoom In"))->trigger();
        QCOMPARE(app->zoom_size, 12);
        menu_item(app->m_view, QStringLiteral("Zoom Out"))->trigger();
        menu_item(app->m_view, QStringLiteral("Zoom Out"))->trigger();
        QCOMPARE(app->zoom_size, 10);
        menu_item(app->m_view, QStringLiteral("Reset Zoom"))->trigger();
        QCOMPARE(app->zoom_size, 11);
        menu_item(app->m_help, QStringLiteral("About"))->trigger();
        // Answers are queued before the command that asks for them, because the question comes up
        // while trigger() is running.
        fake->save_answers.enqueue(QString());
        menu_item(app->m_file, QStringLiteral("Save As..."))->trigger();
        // The text is unsaved, so Open and New ask first.
        fake->save_changes_answers << quillet::SaveChoice::discard
                                   << quillet::SaveChoice::discard;
        // No file is opened here, so the text stays unsaved and New has to ask a second time.
        fake->open_answers.enqueue(QString());
        menu_item(app->m_file, QStringLiteral("Open..."))->trigger();
        menu_item(app->m_file, QStringLiteral("New"))->trigger();
        fake->text_answers.enqueue(std::nullopt);
        menu_item(app->m_edit, QStringLiteral("Go To Line..."))->trigger();
        // The log in order: About gives "information", Save As "save:txt", Open "save changes?"
        // and then "open", New the second "save changes?", and Go To Line the last entry. An extra
        // or missing question shows up as a difference.
        QCOMPARE(fake->asked, (QStringList{"information", "save:txt", "save changes?", "open",
                                           "save changes?", "text:Go To Line"}));
        // New was answered with discard, so the restored "abc" is gone.
        QCOMPARE(area()->byte_length(), 0);
    }

    void word_wrap_item_follows_the_field()
    {
        QAction *wrap = menu_item(app->m_view, QStringLiteral("Word Wrap"));
        QVERIFY(!wrap->isChecked());
        // Triggering has to change three things together: the field, the check mark and the wrap
        // mode of the text area.
        wrap->trigger();
        QVERIFY(app->wrap_var);
        QVERIFY(wrap->isChecked());
        QCOMPARE(area()->wrapMode(), TextArea::WrapWord);
        // Wrapped lines need no sideways scrolling, so the horizontal bar goes away. This may
        // happen a little after the mode changes, hence the polling here and below.
        QTRY_VERIFY(app->hsb->isHidden());
        wrap->trigger();
        QVERIFY(!app->wrap_var);
        QVERIFY(!wrap->isChecked());
        QCOMPARE(area()->wrapMode(), TextArea::WrapNone);
        QTRY_VERIFY(app->hsb->isVisible());

        app->wrap_var = true; // changed elsewhere: the mark shows it when the menu opens
        app->_popup_view();
        QVERIFY(wrap->isChecked());
    }

    void palettes_follow_the_toggle()
    {
        // The colours are spelled out once as numbers. The loop below compares the menus with
        // menu_colors(), which on its own would not notice a wrong value in that table.
        QCOMPARE(app->_menu_colors().bg, QColor(0x10, 0x10, 0x10));
        QCOMPARE(app->_menu_colors().fg, QColor(Qt::white));
        QCOMPARE(app->_menu_colors().activebackground, QColor(0x1f, 0x1f, 0x1f));
        QCOMPARE(app->_menu_colors().activeforeground, QColor(Qt::white));
        for (QMenu *menu : menus())
            check_menu_palette(menu, quillet::theme::menu_colors(quillet::theme::Appearance::Dark));

        // The fixture starts in dark mode, so the first toggle goes to light. The field, the
        // theme's own mode, the menus, the text area, the status bar and the buttons all have to
        // follow.
        app->toggle_dark_mode();
        QVERIFY(!app->dark_mode);
        QCOMPARE(quillet::theme::appearance_mode(), QStringLiteral("light"));
        QCOMPARE(app->_menu_colors().bg, QColor(Qt::white));
        QCOMPARE(app->_menu_colors().activebackground, QColor(0xe6, 0xe6, 0xe6));
        for (QMenu *menu : menus())
            check_menu_palette(menu, quillet::theme::menu_colors(quillet::theme::Appearance::Light));
        QCOMPARE(area()->background_color(), QColor(Qt::white));
        QCOMPARE(area()->text_color(), QColor(Qt::black));
        QCOMPARE(area()->caret_color(), QColor(Qt::black));
        const auto light = quillet::theme::theme_colors(QStringLiteral("blue"),
                                                        quillet::theme::Appearance::Light);
        QCOMPARE(app->statusbar->background(), light.frame_background);
        QCOMPARE(app->btn_file->foreground(), light.button_text);

        // Going back is checked too, since a palette that was set only on the way to light would
        // pass the checks above.
        app->toggle_dark_mode();
        for (QMenu *menu : menus())
            check_menu_palette(menu, quillet::theme::menu_colors(quillet::theme::Appearance::Dark));
        QCOMPARE(area()->background_color(), QColor(Qt::black));
        QCOMPARE(area()->caret_color(), QColor(Qt::white));
    }

    void an_open_menu_is_painted_in_its_palette()
    {
        app->_popup_file();
        QTRY_VERIFY(app->m_file->isVisible());
        QImage image = app->m_file->grab().toImage();
        // The point (2, 2) lies inside the menu's edge line and before the items' text, so it
        // shows the plain background. This checks painted pixels, where the palette test checks
        // only the values set.
        QCOMPARE(image.pixelColor(2, 2), QColor(0x10, 0x10, 0x10));
        app->m_file->hide();

        // The menu is hidden during the toggle and opened afresh, so the new colours must be in
        // place by the next opening.
        app->toggle_dark_mode();
        app->_popup_file();
        QTRY_VERIFY(app->m_file->isVisible());
        image = app->m_file->grab().toImage();
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
    }

    void menu_posts_under_its_button()
    {
        // Each row ties a popup method to the menu it should open and the button it should open
        // under; the methods are called through member pointers.
        const struct {
            void (QuilletApp::*popup)();
            QMenu *menu;
            QWidget *button;
        } cases[] = {{&QuilletApp::_popup_file, app->m_file, app->btn_file},
                     {&QuilletApp::_popup_edit, app->m_edit, app->btn_edit},
                     {&QuilletApp::_popup_view, app->m_view, app->btn_view},
                     {&QuilletApp::_popup_help, app->m_help, app->btn_help}};
        for (const auto &c : cases) {
            (app.get()->*c.popup)();
            QTRY_VERIFY(c.menu->isVisible());
            // The measured distance is passed as the message, so a failure tells how far off the
            // menu was.
            QVERIFY2(offset_from_button(c.menu, c.button) <= 8,
                     qPrintable(QString::number(offset_from_button(c.menu, c.button))));
            // Closed before the next round, so each menu is opened with none of the others
            // showing.
            c.menu->hide();
        }
    }

    void shortcuts_act_from_anywhere_in_the_window_data()
    {
        QTest::addColumn<bool>("on_button");
        QTest::newRow("focus in the text area") << false;
        QTest::newRow("focus on a top-bar button") << true;
    }

    void shortcuts_act_from_anywhere_in_the_window()
    {
        QFETCH(bool, on_button);
        // The cast gives both branches of the conditional the same pointer type. One row starts in
        // the editor, which handles many keys itself, the other on a button, which does not pass
        // keys to the editor.
        QWidget *target = on_button ? static_cast<QWidget *>(app->btn_edit) : area();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        // Both Ctrl+Plus and Ctrl+Equal zoom in: 11 becomes 12 and then 13. Three steps out give
        // 10, and Ctrl+0 returns to 11.
        QTest::keyClick(target, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(app->zoom_size, 12);
        QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(app->zoom_size, 13);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(target, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(app->zoom_size, 10);
        QTest::keyClick(target, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(app->zoom_size, 11);
        // SCI_GETZOOM is Scintilla's own zoom, apart from zoom_size. It has to stay at 0, or the
        // text would be scaled on top of the chosen size.
        QCOMPARE(sci(SCI_GETZOOM), sptr_t(0));

        // The text makes Ctrl+N ask about saving. Once it is discarded the document counts as
        // unmodified, so Ctrl+O goes straight to its own question and "save changes?" appears only
        // once in the log.
        put("text");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(area()->byte_length(), 0);
        QVERIFY(!app->_modified_since_save);

        fake->open_answers.enqueue(QString());
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        fake->save_answers.enqueue(QString());
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        fake->text_answers.enqueue(std::nullopt);
        QTest::keyClick(target, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(fake->asked,
                 (QStringList{"save changes?", "open", "save:txt", "text:Go To Line"}));
        // The keys went no further: nothing was typed.
        QCOMPARE(area()->byte_length(), 0);

        // The find keys: Ctrl+F and Ctrl+H show the find bar with the focus in its field, F3
        // and Shift+F3 find with what it holds, from wherever the focus is.
        put("one two one");
        // The arguments are caret and then anchor, so this selects bytes 0 to 3, the first "one".
        // The find bar is expected to take its search text from that selection.
        sci(SCI_SETSELECTION, 3, 0);
        QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!app->findbar->isHidden());
        QVERIFY(!app->findbar->replacing());
        QTRY_VERIFY(app->findbar->field->hasFocus());
        QCOMPARE(app->findbar->field->text(), QStringLiteral("one"));
        // Escape goes to the field because that is where the focus is now. It closes the bar but
        // must keep the search text for F3.
        QTest::keyClick(app->findbar->field, Qt::Key_Escape);
        QVERIFY(app->findbar->isHidden());
        // The focus goes back to the starting widget, so the F3 keys are tested from there with
        // the bar hidden.
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // In "one two one" the matches start at 0 and 8. With the first selected, F3 moves on to 8
        // and Shift+F3 goes back to 0.
        QTest::keyClick(target, Qt::Key_F3);
        QCOMPARE(selected(), QByteArray("one"));
        QCOMPARE(sci(SCI_GETSELECTIONSTART), sptr_t(8));
        QTest::keyClick(target, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(sci(SCI_GETSELECTIONSTART), sptr_t(0));
        // Finding with the bar hidden must not move the focus, neither to the bar nor from a
        // button to the text.
        QVERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(app->findbar->replacing());
        QTRY_VERIFY(app->findbar->field->hasFocus());
        QCOMPARE(area()->utf8(), QByteArray("one two one"));
    }

    void keypad_keys_do_not_zoom()
    {
        area()->setFocus();
        // These are the zoom keys of the shortcut test; only the keypad modifier sets them apart.
        for (Qt::Key key : {Qt::Key_Plus, Qt::Key_Equal, Qt::Key_Minus, Qt::Key_0}) {
            QTest::keyClick(area(), key, Qt::ControlModifier | Qt::KeypadModifier);
            QTest::keyClick(app->btn_file, key, Qt::ControlModifier | Qt::KeypadModifier);
        }
        QCOMPARE(app->zoom_size, 11);
        // Scintilla's default key map zooms on Ctrl with the keypad's plus and minus, so its own
        // zoom is checked besides the application's size.
        QCOMPARE(sci(SCI_GETZOOM), sptr_t(0));
        QCOMPARE(area()->byte_length(), 0);
        QVERIFY(!app->_modified_since_save);
    }

    void toggle_changes_only_the_colours()
    {
        area()->setFocus();
        // The text is typed, not put in place, so there is an undo step to test at the end.
        type(QStringLiteral("hello world"));
        // The caret is at 3 and the anchor at 8, a selection made backwards. If the toggle
        // restored the selection with its ends swapped, the checks below would notice.
        sci(SCI_SETSELECTION, 3, 8);
        app->zoom(+2);
        // toggle_wrap() applies the value already in wrap_var and does not flip it, so the field
        // is set first, just as a check item would have changed it.
        app->wrap_var = true;
        app->toggle_wrap();
        // The status text is brought up to date before it is recorded; otherwise a later refresh
        // could look like an effect of the toggle.
        app->update_status();
        const QString title = app->windowTitle();
        const QString status = app->status->text();
        // The spy is created after the typing, so it counts only signals sent during the toggles.
        QSignalSpy changes(area(), &TextArea::content_changed);

        // Three toggles cover both directions and end in light mode, so the checks run in colours
        // other than the starting ones.
        app->toggle_dark_mode();
        app->toggle_dark_mode();
        app->toggle_dark_mode();

        QCOMPARE(changes.count(), 0);
        QCOMPARE(area()->utf8(), QByteArray("hello world"));
        QCOMPARE(sci(SCI_GETCURRENTPOS), sptr_t(3));
        QCOMPARE(sci(SCI_GETANCHOR), sptr_t(8));
        QCOMPARE(app->zoom_size, 13);
        // The size is stored in the style, next to the colours, so setting new colours could reset
        // it. It must still be 11 + 2 = 13.
        QCOMPARE(sci(SCI_STYLEGETSIZE, 0), sptr_t(13));
        QCOMPARE(area()->wrapMode(), TextArea::WrapWord);
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(app->status->text(), status);
        QVERIFY(area()->can_undo());
        // A single undo has to remove the typed text. If recolouring had added a step of its own,
        // that step would be undone first and the text would remain.
        app->undo();
        QCOMPARE(area()->byte_length(), 0);
    }

    void keys_open_the_menus_data()
    {
        // Key and modifiers are stored as plain integers and cast back to their Qt types when the
        // key is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("menu");
        QTest::addColumn<bool>("on_button");
        QTest::newRow("F10") << int(Qt::Key_F10) << 0 << 0 << false;
        QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << 0 << false;
        QTest::newRow("Alt+E") << int(Qt::Key_E) << int(Qt::AltModifier) << 1 << false;
        QTest::newRow("Alt+V") << int(Qt::Key_V) << int(Qt::AltModifier) << 2 << false;
        QTest::newRow("Alt+H") << int(Qt::Key_H) << int(Qt::AltModifier) << 3 << false;
        QTest::newRow("F10 from a button") << int(Qt::Key_F10) << 0 << 0 << true;
        QTest::newRow("Alt+V from a button") << int(Qt::Key_V) << int(Qt::AltModifier) << 2
                                             << true;
    }

    void keys_open_the_menus()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, menu);
        QFETCH(bool, on_button);
        // Kept in the same order as menus(), so one index picks both a menu and its button.
        const QList<QWidget *> buttons{app->btn_file, app->btn_edit, app->btn_view, app->btn_help};
        QWidget *target = on_button ? static_cast<QWidget *>(app->btn_help) : area();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(open_popup(), menus().at(menu));
        QMenu *open = menus().at(menu);
        // The first item is current, so Return or a screen reader has something to act on.
        QCOMPARE(open->activeAction(), open->actions().constFirst());
        QVERIFY(offset_from_button(open, buttons.at(menu)) <= 8);
        QCOMPARE(area()->byte_length(), 0); // nothing typed
        // An ampersand in a label is how Qt marks a mnemonic letter. The Alt keys have to work
        // without one.
        for (QWidget *button : buttons)
            QVERIFY(!static_cast<QAbstractButton *>(button)->text().contains(u'&'));

        QTest::keyClick(open, Qt::Key_Escape);
        QTRY_VERIFY(!open->isVisible());
        // The focus goes to the text area even in the rows that started on a button, so the check
        // is on area() and not on target.
        QTRY_VERIFY(area()->hasFocus());
        QCOMPARE(area()->byte_length(), 0);
    }

    void left_and_right_move_between_the_menus_data()
    {
        // The two lists must be equally long, since the test uses one index for both. A
        // QKeySequence holds key and modifiers in a single value.
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::addColumn<QList<int>>("menus"); // the menu open after each key
        const QKeySequence left(Qt::Key_Left);
        const QKeySequence right(Qt::Key_Right);
        // The test starts with File, index 0, so four steps right give 1, 2, 3 and then 0 again.
        QTest::newRow("right through all, wrapping")
            << QList<QKeySequence>{right, right, right, right} << QList<int>{1, 2, 3, 0};
        // From 0 one step left wraps to 3, the next gives 2.
        QTest::newRow("left wraps to Help") << QList<QKeySequence>{left, left}
                                            << QList<int>{3, 2};
        QTest::newRow("a menu's own key switches to it")
            << QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_V),
                                   QKeySequence(Qt::ALT | Qt::Key_H), right}
            << QList<int>{2, 3, 0};
    }

    void left_and_right_move_between_the_menus()
    {
        QFETCH(QList<QKeySequence>, keys);
        // This local list hides the member function of the same name, which is why the function is
        // called as this->menus() below.
        QFETCH(QList<int>, menus);
        const QList<QWidget *> buttons{app->btn_file, app->btn_edit, app->btn_view, app->btn_help};
        area()->setFocus();
        QTest::keyClick(area(), Qt::Key_F10);
        QTRY_COMPARE(open_popup(), app->m_file);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QKeyCombination pressed = keys.at(i)[0];
            // The popup is looked up anew each time, because the previous key has closed one menu
            // and opened another. A key sent to the old menu would miss the open one.
            QTest::keyClick(open_popup(), pressed.key(), pressed.keyboardModifiers());
            QMenu *expected = this->menus().at(menus.at(i));
            QTRY_COMPARE(open_popup(), expected);
            QCOMPARE(expected->activeAction(), expected->actions().constFirst());
            QVERIFY(offset_from_button(expected, buttons.at(menus.at(i))) <= 8);
            // Exactly one of the four may be visible, so moving on must also close the menu it
            // came from.
            for (QMenu *other : this->menus())
                QCOMPARE(other->isVisible(), other == expected);
        }
        // The open menu's own key closes it again, back to the text area.
        QMenu *last = open_popup();
        for (const auto &[own_keys, menu] : app->_menu_keys()) {
            if (menu == last) {
                QTest::keyClick(last, own_keys[0].key(), own_keys[0].keyboardModifiers());
                // One key is enough. A menu can have more than one, as F10 and Alt+F both open
                // File, and a second key would be sent to a menu that is already closed.
                break;
            }
        }
        QTRY_VERIFY(!last->isVisible());
        QTRY_VERIFY(area()->hasFocus());
        QCOMPARE(area()->byte_length(), 0);
    }

    void tab_types_a_tab_and_ctrl_tab_reaches_the_buttons()
    {
        area()->setFocus();
        // In the editor a plain Tab is text, so leaving it by keyboard needs Ctrl+Tab.
        QTest::keyClick(area(), Qt::Key_Tab);
        QCOMPARE(area()->utf8(), QByteArray("\t"));
        QVERIFY(area()->hasFocus());

        // Qt reports Shift+Tab as Key_Backtab. Going back from the text area wraps round to the
        // toggle, the last button, and the steps below go forward from there: toggle, text area,
        // File.
        QTest::keyClick(area(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(app->btn_toggle->hasFocus());
        QTest::keyClick(app->btn_toggle, Qt::Key_Space);
        QVERIFY(!app->dark_mode);
        QTest::keyClick(app->btn_toggle, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(area()->hasFocus());
        QTest::keyClick(area(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(app->btn_file->hasFocus());
        // Ctrl+Shift+Tab as some keyboard maps deliver it: the Tab key itself.
        QTest::keyClick(app->btn_file, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(area()->hasFocus());
        // Still the one tab typed at the start: none of the Ctrl combinations inserted another.
        QCOMPARE(area()->utf8(), QByteArray("\t"));
    }

    void text_area_menu_is_the_edit_menu_data()
    {
        QTest::addColumn<bool>("from_keyboard");
        QTest::newRow("right button") << false;
        QTest::newRow("Menu key") << true;
    }

    void text_area_menu_is_the_edit_menu()
    {
        QFETCH(bool, from_keyboard);
        area()->setFocus();
        put("some text");
        const QPoint at = area()->viewport()->mapToGlobal(QPoint(40, 30));
        // Builds the request by hand as Qt would deliver it: the Menu key goes to the focused
        // widget itself, a mouse click to the viewport inside it. The local position is worked out
        // for the receiver, so both rows ask for the same point on the screen.
        auto request = [&] {
            QWidget *receiver = from_keyboard ? static_cast<QWidget *>(area())
                                              : area()->viewport();
            QContextMenuEvent event(from_keyboard ? QContextMenuEvent::Keyboard
                                                  : QContextMenuEvent::Mouse,
                                    receiver->mapFromGlobal(at), at);
            QApplication::sendEvent(receiver, &event);
        };
        request();
        QTRY_VERIFY(open_popup() != nullptr);
        QMenu *menu = open_popup();
        QCOMPARE(describe(menu), describe(app->m_edit));
        // The menu holds the very same action objects as the Edit menu, not copies, so a change to
        // an item shows in both.
        QCOMPARE(menu->actions(), app->m_edit->actions());
        QVERIFY(!menu->isTearOffEnabled());
        QVERIFY((menu->geometry().topLeft() - at).manhattanLength() <= 8);
        // Opened with the keyboard, the menu needs a current item to start from; opened with the
        // mouse, it must have none.
        QCOMPARE(menu->activeAction() != nullptr, from_keyboard);
        // Beside the last item's text, which is never the current one here.
        const QRect last = menu->actionGeometry(menu->actions().constLast());
        const QPoint beside(last.left() + 4, last.center().y());
        check_menu_palette(menu, quillet::theme::menu_colors(quillet::theme::Appearance::Dark));
        QCOMPARE(menu->grab().toImage().pixelColor(beside), QColor(0x10, 0x10, 0x10));
        menu_item(menu, QStringLiteral("Select All"))->trigger();
        QCOMPARE(selected(), QByteArray("some text"));
        menu->hide();

        app->toggle_dark_mode();
        request();
        // The same menu object has to come back, in the new colours. The point worked out above
        // stays valid because the items are unchanged.
        QTRY_COMPARE(open_popup(), menu);
        check_menu_palette(menu, quillet::theme::menu_colors(quillet::theme::Appearance::Light));
        QCOMPARE(menu->grab().toImage().pixelColor(beside), QColor(Qt::white));
        menu->hide();
    }

    void select_all_from_a_menu_looks_like_the_keys_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("context");
        QTest::newRow("Edit menu, dark") << true << false;
        QTest::newRow("Edit menu, light") << false << false;
        QTest::newRow("text area's menu, dark") << true << true;
        QTest::newRow("text area's menu, light") << false << true;
    }

    void select_all_from_a_menu_looks_like_the_keys()
    {
        QFETCH(bool, dark);
        QFETCH(bool, context);
        if (!dark)
            app->toggle_dark_mode();
        area()->setFocus();
        QTRY_VERIFY(area()->hasFocus());
        put("selected words");
        // The first words, clear of the cursor at either end of the selection.
        const QRect words(4, 0, 56, int(sci(SCI_TEXTHEIGHT, 0)));
        // The keys are used first, with the focus in the text, to get the reference picture for
        // the menu.
        QTest::keyClick(area(), Qt::Key_A, Qt::ControlModifier);
        const QImage with_keys = area()->viewport()->grab(words).toImage();
        // One pixel below the top of the line the glyphs are not expected to reach, so the pixel
        // shows the selection's background.
        QCOMPARE(with_keys.pixelColor(words.width() / 2, 1),
                 area()->palette().color(QPalette::Highlight));

        // The selection is dropped, so that the second picture can match only if the menu command
        // selects the text again.
        sci(SCI_SETEMPTYSELECTION, 0);
        QMenu *menu = context ? app->m_context : app->m_edit;
        if (context)
            app->_popup_context(area()->viewport()->mapToGlobal(QPoint(100, 100)), false);
        else
            app->_popup_edit();
        QTRY_VERIFY(menu->isVisible());
        // The menu holds the focus, as when the user picks its item.
        QTRY_COMPARE(sci(SCI_GETFOCUS), sptr_t(0));
        menu_item(menu, QStringLiteral("Select All"))->trigger();
        // The menu still has the focus when this is taken, so a selection drawn in different
        // colours for an unfocused editor would fail here.
        QCOMPARE(area()->viewport()->grab(words).toImage(), with_keys);
        menu->hide();
        // On X11 the widget draws a selection it has not claimed as the primary selection (or
        // that another program took) in its "secondary" colours; offscreen has no primary
        // selection, so the colours themselves are compared (the end-to-end test sees the
        // pixels).
        for (const auto &[secondary, live] :
             {std::pair{SC_ELEMENT_SELECTION_SECONDARY_BACK, SC_ELEMENT_SELECTION_BACK},
              std::pair{SC_ELEMENT_SELECTION_SECONDARY_TEXT, SC_ELEMENT_SELECTION_TEXT}})
            QCOMPARE(sci(SCI_GETELEMENTCOLOUR, secondary), sci(SCI_GETELEMENTCOLOUR, live));
    }

    void menus_have_an_edge_that_shows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void menus_have_an_edge_that_shows()
    {
        QFETCH(bool, dark);
        if (!dark)
            app->toggle_dark_mode();
        const QColor border = quillet::theme::current_colors().popup_border;
        const QColor background = app->_menu_colors().bg;
        // Lightness runs from 0 to 255. The dark background 0x10 has 16, so the border needs at
        // least 56; the white one has 255, so the border may have at most 215.
        QVERIFY(qAbs(border.lightness() - background.lightness()) >= 40);
        QList<QMenu *> all = menus();
        all << app->m_context;
        for (QMenu *menu : all) {
            menu->popup(app->mapToGlobal(QPoint(300, 200)));
            QTRY_VERIFY(menu->isVisible());
            const QImage image = menu->grab().toImage();
            const int w = image.width();
            const int h = image.height();
            // The middle of each of the four sides is sampled, away from the corners. The last
            // column and row are w - 1 and h - 1.
            for (const QPoint &edge : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0),
                                       QPoint(w / 2, h - 1)}) {
                QCOMPARE(image.pixelColor(edge), border);
            }
            QCOMPARE(image.pixelColor(2, 2), background);
            menu->hide();
        }
    }

    void current_item_is_marked_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void current_item_is_marked()
    {
        QFETCH(bool, dark);
        if (!dark)
            app->toggle_dark_mode();
        const quillet::theme::MenuColors colors = app->_menu_colors();
        QList<QMenu *> all = menus();
        all << app->m_context;
        for (QMenu *menu : all) {
            // Made current with the keyboard, as the menu keys do.
            menu->popup(app->mapToGlobal(QPoint(300, 200)));
            QTRY_VERIFY(menu->isVisible());
            // popup() alone leaves no item current, so the first is set here.
            menu->setActiveAction(menu->actions().constFirst());
            const QImage image = menu->grab().toImage();
            const QRect current = menu->actionGeometry(menu->actions().constFirst());
            // One pixel in from the item's left edge, where the marker is drawn.
            const QPoint inside_edge(current.left() + 1, current.center().y());
            const QColor marker = image.pixelColor(inside_edge);
            // The marker touches both the menu's background and the highlight, so it has to stand
            // out from each of them.
            QVERIFY2(contrast(marker, colors.bg) >= 3.0, qPrintable(marker.name()));
            QVERIFY2(contrast(marker, colors.activebackground) >= 3.0, qPrintable(marker.name()));
            // The palette's colour under the label, and no mark on the other items.
            QCOMPARE(image.pixelColor(current.center().x(), current.top() + 4),
                     colors.activebackground);
            // Help has a single item, so there is no second one to look at. In the longer menus
            // the second entry is an ordinary item, not a separator.
            if (menu->actions().size() > 1) {
                const QRect other = menu->actionGeometry(menu->actions().at(1));
                QCOMPARE(image.pixelColor(other.left() + 1, other.center().y()), colors.bg);
            }
            menu->hide();
        }
    }

    void letters_choose_items_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("current"); // empty: the item was chosen and the menu closed
        // The menus start with their first item current. A letter moves on to the next item that
        // begins with it, in either case, and goes round at the end: from New, "s" gives Save,
        // "ss" Save As... and "sss" Save again.
        QTest::newRow("File: S, the first of two") << "file" << "s" << "Save";
        QTest::newRow("File: S again, the second") << "file" << "sS" << "Save As...";
        QTest::newRow("File: round to the first") << "file" << "sss" << "Save";
        QTest::newRow("File: a letter no item starts with") << "file" << "q" << "New";
        // "cc" goes from Undo to Cut and then Copy. The search for "r" starts after Copy, so it
        // finds Replace... and not Redo, which lies above.
        QTest::newRow("Edit: the next after the current item") << "edit" << "ccr" << "Replace...";
        QTest::newRow("Edit: past the separators") << "edit" << "fff" << "Find Previous";
        QTest::newRow("right-click menu") << "context" << "cc" << "Copy";
        // With a single match there is nothing to move between, so the letter runs the item at
        // once.
        QTest::newRow("View: W, the only one, is chosen") << "view" << "w" << "";
    }

    void letters_choose_items()
    {
        QFETCH(QString, menu);
        QFETCH(QString, typed);
        QFETCH(QString, current);
        QMenu *open = app->m_context;
        if (menu == QLatin1String("context")) {
            app->_popup_context(app->mapToGlobal(QPoint(300, 200)), true);
        } else {
            open = menu == QLatin1String("file")   ? app->m_file
                   : menu == QLatin1String("edit") ? app->m_edit
                                                   : app->m_view;
            app->_popup_by_key(open);
        }
        QTRY_VERIFY(open->isVisible());
        QTest::keyClicks(open, typed);
        if (current.isEmpty()) {
            QTRY_VERIFY(!open->isVisible());
            // The closed menu alone does not prove that the item ran, so its effect on the field
            // and the text area is checked too.
            QVERIFY(app->wrap_var);
            QCOMPARE(area()->wrapMode(), TextArea::WrapWord);
        } else {
            // When several items match, or none does, the letter must not run anything: the menu
            // stays open and the wrap is untouched.
            QVERIFY(open->isVisible());
            QVERIFY(open->activeAction());
            QCOMPARE(open->activeAction()->text(), current);
            QVERIFY(!app->wrap_var);
        }
        // The labels stay as they are: no letter is marked in them.
        for (const QAction *item : open->actions())
            QVERIFY(!item->text().contains(u'&'));
    }

    void toggle_button_runs_the_toggle()
    {
        // A real click is sent, which tests the button's connection and not only the method. The
        // second click leads back to dark.
        QTest::mouseClick(app->btn_toggle, Qt::LeftButton);
        QVERIFY(!app->dark_mode);
        QTest::mouseClick(app->btn_toggle, Qt::LeftButton);
        QVERIFY(app->dark_mode);
    }
};

// Creates the QApplication and runs the slots. The .moc file has to be included after the class
// because a Q_OBJECT class defined in a .cpp file gets its meta-object code that way.
QTEST_MAIN(TestCommandSurface)
#include "test_command_surface.moc"

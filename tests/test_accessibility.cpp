// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology is told about the window, its regions, buttons, status and menus.
#include "support/app_fixture.h"

#include "ui/menu_accessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QHash>
#include <QMenu>
#include <QTest>

// Data columns hold their values through Qt's metatype system, which has to know the type for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

// Qt caches the interface and owns it: callers do not delete it, and asking again for the same
// object gives the same pointer, which is what lets the tests compare interfaces with QCOMPARE.
QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Every interface below `iface`, depth first.
void collect(QAccessibleInterface *iface, QList<QAccessibleInterface *> &into)
{
    // A child the interface cannot provide comes back null and is skipped, along with whatever
    // would be below it.
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface *child = iface->child(i)) {
            into << child;
            collect(child, into);
        }
    }
}

} // namespace

// Each test walks the interface tree Qt builds for a running window and compares it with the
// widgets and actions behind it. QTest runs init and cleanup around every test function and every
// data row, so a look, a wrap setting or typed text left by one test does not reach the next.
class TestAccessibility : public AppFixture
{
    Q_OBJECT

private:
    // Data rows are made before a window exists for them, so they name widgets by key and the key
    // is resolved here, against the current window. The editor's key stands for the frame around
    // the text area, not the text area itself. A key missing from the table gives null.
    QWidget *widget(const QString &key) const
    {
        const QHash<QString, QWidget *> widgets{
            {"window", app.get()},       {"topbar", app->topbar},
            {"editor", area()->parentWidget()}, {"statusbar", app->statusbar},
            {"status", app->status},     {"File", app->btn_file},
            {"Edit", app->btn_edit},     {"View", app->btn_view},
            {"Help", app->btn_help},     {"toggle", app->btn_toggle}};
        return widgets.value(key);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(start_app(true));
        // The active state and the keyboard focus are part of what is reported, so both are asked
        // for before each test.
        app->activateWindow();
        area()->setFocus();
    }

    void cleanup()
    {
        stop_app();
    }

    void roles_and_names_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        // An empty parent marks the top of the tree, for which the test leaves out the parent
        // checks.
        QTest::addColumn<QString>("parent");
        QTest::newRow("window") << "window" << QAccessible::Window << "Untitled.txt - Quillet"
                                << QString();
        QTest::newRow("top bar") << "topbar" << QAccessible::Grouping << "Top bar" << "window";
        QTest::newRow("editor frame") << "editor" << QAccessible::Grouping << "Editor"
                                      << "window";
        QTest::newRow("status bar") << "statusbar" << QAccessible::StatusBar << "Status bar"
                                    << "window";
        QTest::newRow("status label") << "status" << QAccessible::StaticText << "Ready"
                                      << "statusbar";
        // The label serves three times: as the key for widget(), as the expected name and in the
        // row's tag.
        for (const char *label : {"File", "Edit", "View", "Help"}) {
            QTest::addRow("%s button", label) << label << QAccessible::Button
                                              << QString::fromLatin1(label) << "topbar";
        }
        // Checkable: its checked state says whether the dark look is on.
        QTest::newRow("toggle button") << "toggle" << QAccessible::CheckBox << "Toggle Dark Mode"
                                       << "topbar";
    }

    void roles_and_names()
    {
        QFETCH(QString, object);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QAccessibleInterface *iface = accessible(widget(object));
        QVERIFY(iface);
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(!iface->state().invisible);
        if (!parent.isEmpty()) {
            // The link is checked both ways, from child to parent and from parent to child, since
            // a reader may walk the tree in either direction.
            QCOMPARE(iface->parent(), accessible(widget(parent)));
            QVERIFY(iface->parent()->indexOfChild(iface) >= 0);
        }
    }

    void the_window_is_the_only_frame_and_is_active()
    {
        QAccessibleInterface *window = accessible(app.get());
        // Activation comes from the window system through events, so the state is waited for
        // rather than read once.
        QTRY_VERIFY(window->state().active);
        QList<QAccessibleInterface *> below;
        collect(window, below);
        // Without a lower bound, a tree that came back empty would pass the loop below with
        // nothing checked.
        QVERIFY(below.size() > 10);
        for (QAccessibleInterface *iface : below) {
            QVERIFY2(iface->role() != QAccessible::Window && iface->role() != QAccessible::Border,
                     qPrintable(QString::fromLatin1(iface->object()->metaObject()->className())));
        }
        // The top bar holds its five buttons and nothing else: no empty objects between.
        QAccessibleInterface *topbar = accessible(app->topbar);
        QCOMPARE(topbar->childCount(), 5);
        for (int i = 0; i < topbar->childCount(); ++i)
            QCOMPARE(topbar->child(i)->role() == QAccessible::Button
                         || topbar->child(i)->role() == QAccessible::CheckBox,
                     true);
    }

    // Qt announces a label's or a window's new text as a name change (not observable on the
    // offscreen platform, which has no accessibility bridge); the names must follow the texts.
    void status_and_title_names_follow_their_texts()
    {
        // Both interfaces are fetched before the typing, so the names compared below must be read
        // from the widgets at the time of asking, not stored.
        QAccessibleInterface *status = accessible(app->status);
        QAccessibleInterface *window = accessible(app.get());
        // Two characters put the cursor at column 3, make the count 2 and mark the document
        // modified, which adds the star to the title.
        type(QStringLiteral("ab"));
        QCOMPARE(status->text(QAccessible::Name),
                 QStringLiteral("Ln 1, Col 3    Chars 2    NOWRAP"));
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Untitled.txt* - Quillet"));
    }

    void toggle_tells_which_look_is_on()
    {
        QAccessibleInterface *toggle = accessible(app->btn_toggle);
        QVERIFY(toggle->state().checkable);
        // The window starts in the dark look, so the click below must clear the state and the
        // direct call after it must set it again.
        QVERIFY(toggle->state().checked);
        QTest::mouseClick(app->btn_toggle, Qt::LeftButton);
        QVERIFY(!app->dark_mode);
        QVERIFY(toggle->state().checkable);
        QVERIFY(!toggle->state().checked);
        // However the look is switched, the state follows it.
        app->toggle_dark_mode();
        QVERIFY(app->dark_mode);
        QVERIFY(toggle->state().checked);
    }

    void menus_and_items_are_named_for_speech()
    {
        // The context menu shares the name "Edit" with the menu of that button.
        const QList<std::pair<QMenu *, QString>> menus{{app->m_file, "File"},
                                                       {app->m_edit, "Edit"},
                                                       {app->m_view, "View"},
                                                       {app->m_help, "Help"},
                                                       {app->m_context, "Edit"}};
        for (const auto &[menu, name] : menus) {
            QAccessibleInterface *iface = accessible(menu);
            QCOMPARE(iface->role(), QAccessible::PopupMenu);
            QCOMPARE(iface->text(QAccessible::Name), name);
            // Separators count as children too, so index i means the same entry in the interface
            // and in the action list.
            QCOMPARE(iface->childCount(), menu->actions().size());
            for (int i = 0; i < iface->childCount(); ++i) {
                const QAction *action = menu->actions().at(i);
                QAccessibleInterface *item = iface->child(i);
                QCOMPARE(item->object(), action);
                // A screen reader finds an item dead unless its menu counts it as its own.
                QCOMPARE(iface->indexOfChild(item), i);
                QAccessible::Role role = QAccessible::MenuItem;
                if (action->isSeparator())
                    role = QAccessible::Separator;
                else if (action->isCheckable())
                    role = quillet::ui::check_item_role();
                QCOMPARE(item->role(), role);
                // The name for speech has one ellipsis character in place of three dots: "Save
                // As..." loses its last 3 characters and gains U+2026.
                QString spoken = action->text();
                if (spoken.endsWith(QLatin1String("...")))
                    spoken = spoken.chopped(3) + QChar(0x2026);
                if (!action->isSeparator())
                    QCOMPARE(item->text(QAccessible::Name), spoken);
                // The right side is true for just one action, the first of the View menu, so this
                // also checks that no other item in the five menus claims to be checkable.
                QCOMPARE(item->state().checkable, action == app->m_view->actions().at(0));
            }
        }
        // The labels on screen keep their three dots.
        QVERIFY(menu_item(app->m_file, QStringLiteral("Open...")));
        QVERIFY(menu_item(app->m_file, QStringLiteral("Save As...")));
        QCOMPARE(accessible(app->m_file)->child(1)->text(QAccessible::Name),
                 QStringLiteral("Open\u2026"));
    }

    void word_wrap_is_a_check_item_whose_state_follows_it()
    {
#ifdef Q_OS_LINUX
        // The role Qt's Linux bridge carries as a checkable control.
        QCOMPARE(quillet::ui::check_item_role(), QAccessible::CheckBox);
#else
        QCOMPARE(quillet::ui::check_item_role(), QAccessible::MenuItem);
#endif
        QAccessibleInterface *wrap = accessible(app->m_view)->child(0);
        QCOMPARE(wrap->text(QAccessible::Name), QStringLiteral("Word Wrap"));
        QVERIFY(wrap->state().checkable);
        QVERIFY(!wrap->state().checked);
        // Triggering the action takes the route of a click on the item; the accessible action
        // further down then switches wrapping off again, so both directions are seen.
        app->m_view->actions().at(0)->trigger();
        QVERIFY(app->wrap_var);
        QVERIFY(wrap->state().checked);
        // The check box's own action flips it, as the item does.
        QAccessibleActionInterface *actions = wrap->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!app->wrap_var);
        QVERIFY(wrap->state().checkable);
        QVERIFY(!wrap->state().checked);
    }

    // A popup is a window of its own; the open menu is told as the window's child, so a screen
    // reader reads it within the window rather than as a dead object.
    void an_open_menu_is_a_child_of_the_window_and_its_item_is_focused()
    {
        QAccessibleInterface *window = accessible(app.get());
        QAccessibleInterface *menu = accessible(app->m_file);
        // The count with the menu closed is also the index the open menu must get: with 3 children
        // before, the menu is child 3 and the count is 4.
        const int closed = window->childCount();
        QCOMPARE(window->indexOfChild(menu), -1);
        app->_popup_by_key(app->m_file);
        QVERIFY(QTest::qWaitForWindowExposed(app->m_file));
        QCOMPARE(menu->parent(), window);
        QCOMPARE(window->childCount(), closed + 1);
        QCOMPARE(window->indexOfChild(menu), closed);
        QCOMPARE(window->child(closed), menu);
        // Opening by key puts the focus on the first item, without an arrow key being pressed.
        QAccessibleInterface *first = menu->child(0);
        QVERIFY(first->state().focused && first->state().focusable);
        QVERIFY(!first->state().invisible);
        // Accessible rectangles are in screen coordinates, while actionGeometry is relative to the
        // menu, hence the mapping.
        QCOMPARE(first->rect().topLeft(),
                 app->m_file->mapToGlobal(app->m_file->actionGeometry(app->m_file->actions()
                                                                          .at(0))
                                              .topLeft()));
        app->m_file->hide();
        QCOMPARE(window->childCount(), closed);
        // The item's interface is still usable after the menu closes; it reports itself invisible
        // instead.
        QVERIFY(first->state().invisible);
    }
};

// Supplies main() with the application object. The .moc file has to be included after it because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology is told about the window, its regions, buttons, status and menus.
#include "support/app_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QHash>
#include <QMenu>
#include <QTest>

Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Every interface below `iface`, depth first.
void collect(QAccessibleInterface *iface, QList<QAccessibleInterface *> &into)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface *child = iface->child(i)) {
            into << child;
            collect(child, into);
        }
    }
}

} // namespace

class TestAccessibility : public AppFixture
{
    Q_OBJECT

private:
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
            QCOMPARE(iface->parent(), accessible(widget(parent)));
            QVERIFY(iface->parent()->indexOfChild(iface) >= 0);
        }
    }

    void the_window_is_the_only_frame_and_is_active()
    {
        QAccessibleInterface *window = accessible(app.get());
        QTRY_VERIFY(window->state().active);
        QList<QAccessibleInterface *> below;
        collect(window, below);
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
        QAccessibleInterface *status = accessible(app->status);
        QAccessibleInterface *window = accessible(app.get());
        type(QStringLiteral("ab"));
        QCOMPARE(status->text(QAccessible::Name),
                 QStringLiteral("Ln 1, Col 3    Chars 2    NOWRAP"));
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Untitled.txt* - Quillet"));
    }

    void toggle_tells_which_look_is_on()
    {
        QAccessibleInterface *toggle = accessible(app->btn_toggle);
        QVERIFY(toggle->state().checkable);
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

    void menu_items_are_named_and_word_wrap_is_a_check_item()
    {
        for (QMenu *menu : {app->m_file, app->m_edit, app->m_view, app->m_help}) {
            QAccessibleInterface *iface = accessible(menu);
            QCOMPARE(iface->role(), QAccessible::PopupMenu);
            QCOMPARE(iface->childCount(), menu->actions().size());
            for (int i = 0; i < iface->childCount(); ++i) {
                const QAction *action = menu->actions().at(i);
                QAccessibleInterface *item = iface->child(i);
                QCOMPARE(item->role(),
                         action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem);
                QCOMPARE(item->text(QAccessible::Name), action->text());
                QCOMPARE(item->state().checkable, action == app->m_view->actions().at(0));
            }
        }
        QAccessibleInterface *wrap = accessible(app->m_view)->child(0);
        QCOMPARE(wrap->text(QAccessible::Name), QStringLiteral("Word Wrap"));
        QVERIFY(!wrap->state().checked);
        app->m_view->actions().at(0)->trigger();
        QVERIFY(app->wrap_var);
        QVERIFY(wrap->state().checkable);
        QVERIFY(wrap->state().checked);
        app->m_view->actions().at(0)->trigger();
        QVERIFY(wrap->state().checkable);
        QVERIFY(!wrap->state().checked);
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

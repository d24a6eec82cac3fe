// SPDX-License-Identifier: GPL-3.0-or-later
// The accessible side of the window's menus and their items.
#include "ui/menu_accessible.h"

#include "app/quillet_app.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStyle>

namespace quillet::ui {

namespace {

constexpr auto THREE_DOTS = "...";
constexpr QChar ELLIPSIS(0x2026);

// Mnemonic marks are not part of the name: "&&" stands for "&", a lone "&" for nothing.
QString without_mnemonic(const QString &label)
{
    QString plain;
    plain.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('&') && ++i == label.size())
            break;
        plain += label[i];
    }
    return plain;
}

QMenu *window_menu(QObject *object)
{
    auto *menu = qobject_cast<QMenu *>(object);
    return menu && qobject_cast<QuilletApp *>(menu->parentWidget()) ? menu : nullptr;
}

// An item of one of the window's menus: Qt's own but for its name and, for a checkable item,
// its role. An action may sit in several menus (the Edit menu's are in the text area's too):
// it belongs to the one on screen.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit MenuItemAccessible(QAction *action)
        : m_action(action)
    {
    }

    bool isValid() const override { return m_action && owner(); }
    QObject *object() const override { return m_action; }
    QWindow *window() const override
    {
        QMenu *menu = owner();
        return menu ? menu->windowHandle() : nullptr;
    }

    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(owner());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !m_action)
            return {};
        return spoken_menu_label(without_mnemonic(m_action->text()));
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        QMenu *menu = owner();
        if (!menu)
            return {};
        return menu->actionGeometry(m_action).translated(menu->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        if (!m_action || m_action->isSeparator())
            return QAccessible::Separator;
        return m_action->isCheckable() ? check_item_role() : QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        QMenu *menu = owner();
        if (!m_action || !menu)
            return state;
        state.invisible = !menu->isVisible() || !m_action->isVisible();
        state.disabled = m_action->isSeparator() || !m_action->isEnabled();
        // Orca reads an item that takes the keyboard only when it says it can.
        state.focusable = !state.disabled;
        state.focused = menu->activeAction() == m_action;
        state.hotTracked = menu->style()->styleHint(QStyle::SH_Menu_MouseTracking);
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        if (!m_action || m_action->isSeparator())
            return {};
        if (m_action->isCheckable())
            return {toggleAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (m_action && m_action->isEnabled() && actionNames().contains(name))
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QMenu *owner() const
    {
        if (!m_action)
            return nullptr;
        QMenu *first = nullptr;
        for (QObject *object : m_action->associatedObjects()) {
            QMenu *menu = window_menu(object);
            if (menu && menu->isVisible())
                return menu;
            if (menu && !first)
                first = menu;
        }
        return first;
    }

    QPointer<QAction> m_action;
};

// One of the window's popup menus, as Qt's own tells it but for its place under the window,
// over items that are all ours: Qt's counts only its own roles as its children, which would
// lose a check box.
class MenuAccessible : public QAccessibleWidget
{
public:
    explicit MenuAccessible(QMenu *menu)
        : QAccessibleWidget(menu, QAccessible::PopupMenu)
    {
    }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(menu()->parentWidget());
    }
    int childCount() const override { return int(menu()->actions().size()); }
    QAccessibleInterface *child(int index) const override
    {
        return QAccessible::queryAccessibleInterface(menu()->actions().value(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *action = child ? qobject_cast<QAction *>(child->object()) : nullptr;
        return action ? int(menu()->actions().indexOf(action)) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAction *action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        if (!action || action->isSeparator())
            return nullptr;
        return QAccessible::queryAccessibleInterface(action);
    }

private:
    QMenu *menu() const { return static_cast<QMenu *>(widget()); }
};

// The window, with its open menus among its children. A popup is a window of its own, which
// Qt puts under the application yet leaves out of the application's children; a screen reader
// then takes the menu for a dead object and never reads its name.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }

    int childCount() const override
    {
        return QAccessibleWidget::childCount() + int(open_menus().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        return QAccessible::queryAccessibleInterface(open_menus().value(index - widgets));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *menu = child ? qobject_cast<QMenu *>(child->object()) : nullptr;
        const qsizetype at = menu ? open_menus().indexOf(menu) : -1;
        return at < 0 ? QAccessibleWidget::indexOfChild(child)
                      : QAccessibleWidget::childCount() + int(at);
    }

private:
    QList<QMenu *> open_menus() const
    {
        QList<QMenu *> open;
        for (QMenu *menu : widget()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible())
                open << menu;
        }
        return open;
    }
};

QAccessibleInterface *menu_accessible(const QString &class_name, QObject *object)
{
    if (class_name == QLatin1String(QuilletApp::staticMetaObject.className()))
        return new WindowAccessible(static_cast<QWidget *>(object));
    if (class_name == QLatin1String(QMenu::staticMetaObject.className())) {
        QMenu *menu = window_menu(object);
        return menu ? new MenuAccessible(menu) : nullptr;
    }
    if (class_name != QLatin1String(QAction::staticMetaObject.className()))
        return nullptr;
    auto *action = qobject_cast<QAction *>(object);
    if (!action)
        return nullptr;
    for (QObject *associated : action->associatedObjects()) {
        if (window_menu(associated))
            return new MenuItemAccessible(action);
    }
    return nullptr;
}

} // namespace

QString spoken_menu_label(const QString &label)
{
    if (!label.endsWith(QLatin1String(THREE_DOTS)))
        return label;
    return label.chopped(int(qstrlen(THREE_DOTS))) + ELLIPSIS;
}

QAccessible::Role check_item_role()
{
#ifdef Q_OS_LINUX
    return QAccessible::CheckBox;
#else
    return QAccessible::MenuItem;
#endif
}

void install_menu_accessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(menu_accessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quillet::ui

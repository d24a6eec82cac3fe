// SPDX-License-Identifier: GPL-3.0-or-later
// The popup menus (the four of the top bar and the text area's own) and their palettes.
#include "app/quillet_app.h"

#include "document/text/text_area.h"
#include "ui/menu_accessible.h"
#include "ui/ui_constants.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QWindow>

using namespace quillet;

namespace {

// The text area's context-menu requests (right button, or the Menu key) are taken before the
// text widget sees them, so the menu is ours whichever widget is inside.
class ContextMenuHook : public QObject
{
public:
    explicit ContextMenuHook(QuilletApp *window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto *request = static_cast<QContextMenuEvent *>(event);
        m_window->_popup_context(request->globalPos(),
                                 request->reason() == QContextMenuEvent::Keyboard);
        request->accept();
        return true;
    }

private:
    QuilletApp *m_window;
};

#ifdef Q_OS_LINUX
// Qt's Linux accessibility bridge announces the window as activated whenever its platform
// window gains or loses the input focus (it reads the window's active state then). A popup
// menu takes that focus while the window stays active under it, so each menu opening and
// closing would be heard as the window coming back. Those focus changes are held back from the
// platform window, which does nothing else with them; a real activation still reaches the
// bridge, which hears of it from the window's own activation event.
class PopupFocusFilter : public QObject
{
public:
    explicit PopupFocusFilter(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
        follow_handle();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            // The platform window is made on the first show, and made again if it is replaced.
            if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
                follow_handle();
            return false;
        }
        if (watched != m_handle
            || (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut))
            return false;
        // Tab and Backtab carry the focus on into the window: those stay Qt's.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            return false;
        return QApplication::activeWindow() == m_window;
    }

private:
    void follow_handle()
    {
        QWindow *handle = m_window->windowHandle();
        if (handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        if (m_handle)
            m_handle->installEventFilter(this);
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
};
#endif

} // namespace

theme::MenuColors QuilletApp::_menu_colors() const
{
    return theme::menu_colors(dark_mode ? theme::Appearance::Dark : theme::Appearance::Light);
}

QMenu *QuilletApp::_new_menu(const char *name)
{
    auto *menu = new QMenu(this);
    menu->setTearOffEnabled(false);
    // What a screen reader says the open menu is; the popup shows no title.
    menu->setAccessibleName(QLatin1String(name));
    return menu;
}

void QuilletApp::_build_menus()
{
    ui::install_menu_accessible();
#ifdef Q_OS_LINUX
    new PopupFocusFilter(this);
#endif

    m_file = _new_menu(ui::LABEL_FILE);
    m_file->addAction(QStringLiteral("New"), this, &QuilletApp::new_file);
    m_file->addAction(QStringLiteral("Open..."), this, &QuilletApp::open_file);
    m_file->addAction(QStringLiteral("Save"), this, &QuilletApp::save_file);
    m_file->addAction(QStringLiteral("Save As..."), this, &QuilletApp::save_file_as);
    m_file->addSeparator();
    m_file->addAction(QStringLiteral("Exit"), this, &QuilletApp::confirm_exit);

    m_edit = _new_menu(ui::LABEL_EDIT);
    m_edit->addAction(QStringLiteral("Undo"), this, &QuilletApp::undo);
    m_edit->addAction(QStringLiteral("Redo"), this, &QuilletApp::redo);
    m_edit->addSeparator();
    m_edit->addAction(QStringLiteral("Cut"), this, &QuilletApp::cut);
    m_edit->addAction(QStringLiteral("Copy"), this, &QuilletApp::copy);
    m_edit->addAction(QStringLiteral("Paste"), this, &QuilletApp::paste);
    m_edit->addAction(QStringLiteral("Select All"), this, &QuilletApp::select_all);
    m_edit->addSeparator();
    m_edit->addAction(QStringLiteral("Insert Date/Time"), this, &QuilletApp::insert_timestamp);
    m_edit->addSeparator();
    m_edit->addAction(QStringLiteral("Find..."), this, &QuilletApp::find);
    m_edit->addAction(QStringLiteral("Find Next"), this, &QuilletApp::find_next);
    m_edit->addAction(QStringLiteral("Find Previous"), this, &QuilletApp::find_previous);
    m_edit->addAction(QStringLiteral("Replace..."), this, &QuilletApp::replace);
    m_edit->addAction(QStringLiteral("Go To Line..."), this, &QuilletApp::go_to_line);

    m_view = _new_menu(ui::LABEL_VIEW);
    m_wrap_item = m_view->addAction(QStringLiteral("Word Wrap"));
    m_wrap_item->setCheckable(true);
    m_wrap_item->setChecked(wrap_var);
    // Qt flips the check mark before `triggered`; the field follows it, then the view.
    connect(m_wrap_item, &QAction::triggered, this, [this](bool checked) {
        wrap_var = checked;
        toggle_wrap();
    });
    // The mark always shows the field, whoever changed it last.
    connect(m_view, &QMenu::aboutToShow, this, [this] { m_wrap_item->setChecked(wrap_var); });
    m_view->addAction(QStringLiteral("Zoom In"), this, [this] { zoom(+1); });
    m_view->addAction(QStringLiteral("Zoom Out"), this, [this] { zoom(-1); });
    m_view->addAction(QStringLiteral("Reset Zoom"), this, &QuilletApp::reset_zoom);

    m_help = _new_menu(ui::LABEL_HELP);
    m_help->addAction(QStringLiteral("About"), this, &QuilletApp::about);

    // The same items as the Edit menu, so both always run the same commands; so it is named.
    m_context = _new_menu(ui::LABEL_EDIT);
    m_context->addActions(m_edit->actions());
    auto *hook = new ContextMenuHook(this);
    text->installEventFilter(hook);
    text->viewport()->installEventFilter(hook);

#ifdef Q_OS_LINUX
    // Qt's Linux bridge drops the menu's "popup started" event, so a screen reader would read
    // the first item without the menu it is in: the menu is told as focused as it opens,
    // before any item.
    for (QMenu *menu : {m_file, m_edit, m_view, m_help, m_context}) {
        connect(menu, &QMenu::aboutToShow, this, [menu] {
            QAccessibleEvent opened(menu, QAccessible::Focus);
            QAccessible::updateAccessibility(&opened);
        });
    }
#endif

    // The keyboard focus stays where it was under a menu, so Qt tells a screen reader nothing
    // when a menu closes, and it would go on reading the menu's item as focused. Told once the
    // menu's command has run, unless the command moved the focus or opened a dialog, which a
    // screen reader hears of anyway.
    for (QMenu *menu : {m_file, m_edit, m_view, m_help, m_context}) {
        connect(menu, &QMenu::aboutToHide, this, [this] {
            QPointer<QWidget> focused = QApplication::focusWidget();
            QMetaObject::invokeMethod(
                this,
                [focused] {
                    if (!focused || focused != QApplication::focusWidget()
                        || QApplication::activePopupWidget() || QApplication::activeModalWidget())
                        return;
                    QAccessibleEvent back(focused.data(), QAccessible::Focus);
                    QAccessible::updateAccessibility(&back);
                },
                Qt::QueuedConnection);
        });
    }

    // The palette current now; later changes arrive only through the appearance toggle.
    _recolor_menus();
}

void QuilletApp::_popup_context(const QPoint &global_pos, bool from_keyboard)
{
    m_context->popup(global_pos);
    if (from_keyboard)
        m_context->setActiveAction(m_context->actions().value(0));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The popup menus (the four of the top bar and the text area's own) and their palettes.
#include "app/quillet_app.h"

#include "document/text/text_area.h"
#include "ui/ui_constants.h"

#include <QContextMenuEvent>
#include <QMenu>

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

} // namespace

theme::MenuColors QuilletApp::_menu_colors() const
{
    return theme::menu_colors(dark_mode ? theme::Appearance::Dark : theme::Appearance::Light);
}

QMenu *QuilletApp::_new_menu()
{
    auto *menu = new QMenu(this);
    menu->setTearOffEnabled(false);
    return menu;
}

void QuilletApp::_build_menus()
{
    m_file = _new_menu();
    m_file->addAction(QStringLiteral("New"), this, &QuilletApp::new_file);
    m_file->addAction(QStringLiteral("Open..."), this, &QuilletApp::open_file);
    m_file->addAction(QStringLiteral("Save"), this, &QuilletApp::save_file);
    m_file->addAction(QStringLiteral("Save As..."), this, &QuilletApp::save_file_as);
    m_file->addSeparator();
    m_file->addAction(QStringLiteral("Exit"), this, &QuilletApp::confirm_exit);

    m_edit = _new_menu();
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

    m_view = _new_menu();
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

    m_help = _new_menu();
    m_help->addAction(QStringLiteral("About"), this, &QuilletApp::about);

    // The same items as the Edit menu, so both always run the same commands.
    m_context = _new_menu();
    m_context->addActions(m_edit->actions());
    auto *hook = new ContextMenuHook(this);
    text->installEventFilter(hook);
    text->viewport()->installEventFilter(hook);

    // The palette current now; later changes arrive only through the appearance toggle.
    _recolor_menus();
}

void QuilletApp::_popup_context(const QPoint &global_pos, bool from_keyboard)
{
    m_context->popup(global_pos);
    if (from_keyboard)
        m_context->setActiveAction(m_context->actions().value(0));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The top bar of menu buttons, posting a menu under its button, and the keyboard's way
// through the menus.
#include "app/quillet_app.h"

#include "document/text/text_area.h"
#include "ui/ui_constants.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>

using namespace quillet;

namespace {

// A grid cell gives no per-widget margins, so each button sits in a box of its own: a layout,
// not a holder widget, which assistive technology would list as an empty object.
QLayout *with_margins(QWidget *widget, const QMargins &margins)
{
    auto *box = new QHBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(widget);
    return box;
}

} // namespace

void QuilletApp::_create_topbar()
{
    topbar = new theme::ThemedFrame(0, this);
    topbar->setFixedHeight(ui::TOPBAR_HEIGHT);
    topbar->setAccessibleName(QLatin1String(ui::TOPBAR_NAME));
    m_layout->addWidget(topbar, ROW_TOPBAR, 0);

    auto *grid = new QGridLayout(topbar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int column = 0; column < ui::TOGGLE_COLUMN; ++column)
        grid->setColumnStretch(column, 0);
    grid->setColumnStretch(ui::TOGGLE_COLUMN, 1);

    struct Placement {
        theme::ThemedButton **field;
        const char *label;
        QMargins margins;
        void (QuilletApp::*command)();
    };
    const Placement buttons[] = {
        {&btn_file, ui::LABEL_FILE, ui::FIRST_BUTTON_MARGINS, &QuilletApp::_popup_file},
        {&btn_edit, ui::LABEL_EDIT, ui::BUTTON_MARGINS, &QuilletApp::_popup_edit},
        {&btn_view, ui::LABEL_VIEW, ui::BUTTON_MARGINS, &QuilletApp::_popup_view},
        {&btn_help, ui::LABEL_HELP, ui::BUTTON_MARGINS, &QuilletApp::_popup_help},
    };
    int column = 0;
    for (const Placement &placement : buttons) {
        auto *button = new theme::ThemedButton(QLatin1String(placement.label),
                                               ui::MENU_BUTTON_WIDTH, topbar);
        *placement.field = button;
        connect(button, &QAbstractButton::clicked, this, placement.command);
        grid->addLayout(with_margins(button, placement.margins), 0, column++);
    }
    // Column 4 stays empty; the toggle stands at the right end of the stretching column 5.
    btn_toggle = new theme::ThemedButton(QLatin1String(ui::LABEL_TOGGLE),
                                         ui::TOGGLE_BUTTON_WIDTH, topbar);
    // Checked while the look is dark, so a screen reader tells which look is on.
    btn_toggle->setCheckable(true);
    btn_toggle->setChecked(dark_mode);
    connect(btn_toggle, &QAbstractButton::clicked, this, &QuilletApp::toggle_dark_mode);
    grid->addLayout(with_margins(btn_toggle, ui::TOGGLE_MARGINS), 0, ui::TOGGLE_COLUMN,
                    Qt::AlignRight | Qt::AlignVCenter);
}

void QuilletApp::_popup_at_button(QMenu *menu, QWidget *button)
{
    const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
    // The menu's own grab ends when it closes, on every path, so none is left behind.
    menu->popup(corner, menu->actions().value(0));
}

QList<std::pair<QMenu *, QWidget *>> QuilletApp::_top_menus() const
{
    return {{m_file, btn_file}, {m_edit, btn_edit}, {m_view, btn_view}, {m_help, btn_help}};
}

void QuilletApp::_popup_by_key(QMenu *menu)
{
    for (const auto &[top_menu, button] : _top_menus()) {
        if (top_menu == menu) {
            _popup_at_button(menu, button);
            menu->setActiveAction(menu->actions().value(0));
        }
    }
}

void QuilletApp::_popup_neighbour(QMenu *menu, int step)
{
    const QList<std::pair<QMenu *, QWidget *>> menus = _top_menus();
    for (qsizetype i = 0; i < menus.size(); ++i) {
        if (menus[i].first == menu) {
            menu->hide();
            const qsizetype next = ((i + step) % menus.size() + menus.size()) % menus.size();
            _popup_by_key(menus[next].first);
            return;
        }
    }
}

void QuilletApp::_leave_menu(QMenu *menu)
{
    // Where the text area kept the focus under the menu, the menu's closing tells a screen
    // reader that the keyboard is back there (_build_menus).
    menu->hide();
    if (QApplication::focusWidget() != text)
        text->setFocus(Qt::PopupFocusReason);
}

void QuilletApp::_popup_file()
{
    _popup_at_button(m_file, btn_file);
}

void QuilletApp::_popup_edit()
{
    _popup_at_button(m_edit, btn_edit);
}

void QuilletApp::_popup_view()
{
    _popup_at_button(m_view, btn_view);
}

void QuilletApp::_popup_help()
{
    _popup_at_button(m_help, btn_help);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Switching between the dark and light looks.
#include "app/quillet_app.h"

#include "document/text/text_area.h"
#include "theme/theme.h"
#include "ui/ui_constants.h"

#include <QMenu>

using namespace quillet;

namespace {

// Colours the whole popup, frame and separators included, so no desktop style shows through.
// The border comes from the themed layer so the menu's edge shows over any background; the
// current item, in the palette's colours, is framed in the marker's as well.
void apply_menu_colors(QMenu *menu, const theme::MenuColors &colors, const QColor &border,
                       const QColor &marker)
{
    QColor separator = colors.fg;
    separator.setAlpha(70);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %6; }"
                       "QMenu::item { padding: %8px %9px; border: %10px solid transparent;"
                       " background: transparent; }"
                       "QMenu::item:selected { background-color: %3; color: %4;"
                       " border-color: %7; }"
                       "QMenu::separator { height: 1px; margin: 4px 8px; background: %5; }")
            .arg(colors.bg.name(), colors.fg.name(), colors.activebackground.name(),
                 colors.activeforeground.name(), separator.name(QColor::HexArgb),
                 border.name(), marker.name())
            .arg(ui::MENU_ITEM_PADDING_Y - ui::MENU_MARKER_WIDTH)
            .arg(ui::MENU_ITEM_PADDING_X - ui::MENU_MARKER_WIDTH)
            .arg(ui::MENU_MARKER_WIDTH));

    // After the style sheet, which would otherwise put back the palette it first saw.
    QPalette palette = menu->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, colors.bg);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colors.fg);
    palette.setColor(QPalette::Highlight, colors.activebackground);
    palette.setColor(QPalette::HighlightedText, colors.activeforeground);
    menu->setPalette(palette);
}

} // namespace

void QuilletApp::toggle_dark_mode()
{
    dark_mode = !dark_mode;
    theme::set_appearance_mode(QLatin1String(dark_mode ? theme::MODE_DARK : theme::MODE_LIGHT));
    const theme::TextAreaColors &colors =
        theme::text_area_colors(dark_mode ? theme::Appearance::Dark : theme::Appearance::Light);
    text->set_colors(colors.background, colors.text, colors.caret);
    _recolor_menus();
    btn_toggle->setChecked(dark_mode);
}

void QuilletApp::_recolor_menus()
{
    const theme::MenuColors colors = _menu_colors();
    const QColor border = theme::current_colors().popup_border;
    const QColor &marker =
        theme::menu_marker_color(dark_mode ? theme::Appearance::Dark : theme::Appearance::Light);
    for (QMenu *menu : {m_file, m_edit, m_view, m_help, m_context})
        apply_menu_colors(menu, colors, border, marker);
}

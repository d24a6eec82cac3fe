// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>

class QString;

namespace quillet::ui {

// What a screen reader is told a menu item is called: its label, with a trailing "..." as
// the one ellipsis character, which speech reads as a pause rather than "dot dot dot".
QString spoken_menu_label(const QString &label);

// The role a checkable menu item reports. Qt's Linux accessibility bridge has no check menu
// item, so there it is a check box, the checkable control that bridge does carry; elsewhere it
// stays a menu item with its checkable state.
QAccessible::Role check_item_role();

// Makes the window, its popup menus and their items answer assistive technology through
// interfaces of our own, which tell what Qt's tell but for the two points above and for an
// open menu's place, under the window. Idempotent.
void install_menu_accessible();

} // namespace quillet::ui

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

namespace quillet::ui {

inline constexpr int TOPBAR_HEIGHT = 34;
inline constexpr int MENU_BUTTON_WIDTH = 70;
inline constexpr int TOGGLE_BUTTON_WIDTH = 160;
inline constexpr int TOGGLE_COLUMN = 5;

// Space around each top-bar button: left, top, right, bottom.
inline constexpr QMargins FIRST_BUTTON_MARGINS{8, 4, 4, 4};
inline constexpr QMargins BUTTON_MARGINS{4, 4, 4, 4};
inline constexpr QMargins TOGGLE_MARGINS{8, 4, 8, 4};

// A popup menu's item: the space round its label, inside which a frame of the marker's width
// marks the current item, so that marking it moves nothing.
inline constexpr int MENU_ITEM_PADDING_Y = 5;
inline constexpr int MENU_ITEM_PADDING_X = 28;
inline constexpr int MENU_MARKER_WIDTH = 2;

inline constexpr auto LABEL_FILE = "File";
inline constexpr auto LABEL_EDIT = "Edit";
inline constexpr auto LABEL_VIEW = "View";
inline constexpr auto LABEL_HELP = "Help";
inline constexpr auto LABEL_TOGGLE = "Toggle Dark Mode";

// What assistive technology calls the top bar.
inline constexpr auto TOPBAR_NAME = "Top bar";

} // namespace quillet::ui

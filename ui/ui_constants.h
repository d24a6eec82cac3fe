// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/document_constants.h"

#include <QColor>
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

inline constexpr auto LABEL_FILE = "File";
inline constexpr auto LABEL_EDIT = "Edit";
inline constexpr auto LABEL_VIEW = "View";
inline constexpr auto LABEL_HELP = "Help";
inline constexpr auto LABEL_TOGGLE = "Toggle Dark Mode";

// What assistive technology calls the top bar.
inline constexpr auto TOPBAR_NAME = "Top bar";

// The four colours of a popup menu in one appearance.
struct MenuColors {
    QColor bg;
    QColor fg;
    QColor activebackground;
    QColor activeforeground;
};

inline const MenuColors MENU_DARK{QColor(0x10, 0x10, 0x10), QColor(Qt::white),
                                  QColor(0x1f, 0x1f, 0x1f), QColor(Qt::white)};
inline const MenuColors MENU_LIGHT{QColor(Qt::white), QColor(Qt::black),
                                   QColor(0xe6, 0xe6, 0xe6), QColor(Qt::black)};

// The text area's background, text and insertion cursor in one appearance.
struct TextAreaColors {
    QColor background;
    QColor text;
    QColor caret;
};

inline const TextAreaColors TEXT_AREA_DARK{EDITOR_BACKGROUND_DARK, EDITOR_TEXT_DARK,
                                           EDITOR_CARET_DARK};
inline const TextAreaColors TEXT_AREA_LIGHT{QColor(Qt::white), QColor(Qt::black),
                                            QColor(Qt::black)};

} // namespace quillet::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// Every colour literal of the editor lives in this file: the themed widgets', the popup menus'
// and the text area's.
#include "theme/colors.h"

namespace quillet::theme {

namespace {

const ThemeColors BLUE_DARK{
    QColor(0x24, 0x24, 0x24), // window background #242424
    QColor(0x2B, 0x2B, 0x2B), // frame background #2B2B2B
    QColor(0x1F, 0x6A, 0xA5), // button #1F6AA5
    QColor(0x14, 0x48, 0x70), // button hover #144870
    QColor(0xDC, 0xE4, 0xEE), // button text #DCE4EE
    QColor(0xDC, 0xE4, 0xEE), // label text #DCE4EE
    QColor(0x2B, 0x2B, 0x2B), // scrollbar track: the frame behind it
    QColor(0x7A, 0x7A, 0x7A), // scrollbar handle #7A7A7A: 3.3:1 to the track
    QColor(0x99, 0x99, 0x99), // scrollbar handle hover and pressed #999999: 5.0:1
    QColor(0x4A, 0x4A, 0x4A), // popup border #4A4A4A
    QColor(0x1D, 0x1E, 0x1E), // input background #1D1E1E
    QColor(0x80, 0x86, 0x8C), // disabled text #80868C
    QColor(0x1D, 0x1E, 0x1E), // progress track: the input background
    QColor(0x56, 0x5B, 0x5E), // progress edge: the input border
    QColor(0x3B, 0x8E, 0xD0), // progress fill #3B8ED0: 4.8:1 on the track, 4:1 on the frame
    QColor(0x56, 0x5B, 0x5E), // input border #565B5E
    QColor(0x5C, 0x1E, 0x22), // input error background #5C1E22: the label text stays readable
    QColor(0xE0, 0x5A, 0x5A), // input error border #E05A5A
    QColor(0x94, 0x9A, 0x9F), // toggle border #949A9F
};

const ThemeColors BLUE_LIGHT{
    QColor(0xEB, 0xEB, 0xEB), // #EBEBEB
    QColor(0xDB, 0xDB, 0xDB), // #DBDBDB
    QColor(0x3B, 0x8E, 0xD0), // #3B8ED0
    QColor(0x36, 0x71, 0x9F), // #36719F
    QColor(0xFF, 0xFF, 0xFF), // #FFFFFF
    QColor(0x1A, 0x1A, 0x1A), // #1A1A1A
    QColor(0xDB, 0xDB, 0xDB),
    QColor(0x70, 0x76, 0x7B), // #70767B: 3.3:1 to the track
    QColor(0x53, 0x58, 0x5C), // #53585C: 5.2:1
    QColor(0xAA, 0xB0, 0xB5), // #AAB0B5
    QColor(0xF9, 0xF9, 0xFA), // #F9F9FA
    QColor(0x8A, 0x90, 0x95), // #8A9095
    QColor(0xF9, 0xF9, 0xFA), // progress track: the input background
    QColor(0x97, 0x9D, 0xA2), // progress edge: the input border
    QColor(0x1F, 0x6A, 0xA5), // progress fill #1F6AA5: 5.4:1 on the track, 4.1:1 on the frame
    QColor(0x97, 0x9D, 0xA2), // #979DA2
    QColor(0xFF, 0xD9, 0xD9), // #FFD9D9
    QColor(0xC6, 0x28, 0x28), // #C62828
    QColor(0x6B, 0x72, 0x78), // #6B7278
};

const MenuColors MENU_DARK{QColor(0x10, 0x10, 0x10), QColor(Qt::white), // bg #101010
                          QColor(0x1F, 0x1F, 0x1F), QColor(Qt::white)}; // active #1F1F1F
const MenuColors MENU_LIGHT{QColor(Qt::white), QColor(Qt::black),
                           QColor(0xE6, 0xE6, 0xE6), QColor(Qt::black)}; // active #E6E6E6

// The light look's button blue on the dark menus, 5.4:1 to #101010 (4.7:1 to #1F1F1F); the
// dark look's on the light ones, 5.7:1 to white (4.6:1 to #E6E6E6).
const QColor MENU_MARKER_DARK(0x3B, 0x8E, 0xD0);  // #3B8ED0
const QColor MENU_MARKER_LIGHT(0x1F, 0x6A, 0xA5); // #1F6AA5

const TextAreaColors TEXT_AREA_DARK{QColor(Qt::black), QColor(Qt::white), QColor(Qt::white)};
const TextAreaColors TEXT_AREA_LIGHT{QColor(Qt::white), QColor(Qt::black), QColor(Qt::black)};

} // namespace

const MenuColors &menu_colors(Appearance appearance)
{
    return appearance == Appearance::Dark ? MENU_DARK : MENU_LIGHT;
}

const QColor &menu_marker_color(Appearance appearance)
{
    return appearance == Appearance::Dark ? MENU_MARKER_DARK : MENU_MARKER_LIGHT;
}

const TextAreaColors &text_area_colors(Appearance appearance)
{
    return appearance == Appearance::Dark ? TEXT_AREA_DARK : TEXT_AREA_LIGHT;
}

bool is_builtin_theme(const QString &theme)
{
    return theme == QLatin1String(THEME_BLUE);
}

const ThemeColors &theme_colors(const QString &theme, Appearance appearance)
{
    Q_UNUSED(theme); // "blue" is the only built-in theme
    return appearance == Appearance::Dark ? BLUE_DARK : BLUE_LIGHT;
}

} // namespace quillet::theme

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "theme/colors.h"

#include <QObject>
#include <QString>

namespace quillet::theme {

inline constexpr auto MODE_DARK = "dark";
inline constexpr auto MODE_LIGHT = "light";

// Global state of the themed layer: one appearance for the whole process, set explicitly so
// the desktop's own light or dark preference never leaks in.
class ThemeManager : public QObject
{
    Q_OBJECT

public:
    static ThemeManager &instance();

    Appearance appearance() const { return m_appearance; }
    void set_appearance(Appearance appearance);

    QString color_theme() const { return m_color_theme; }
    void set_color_theme(const QString &name) { m_color_theme = name; }

Q_SIGNALS:
    void appearance_changed(quillet::theme::Appearance appearance);

private:
    ThemeManager() = default;

    Appearance m_appearance = Appearance::Dark;
    QString m_color_theme = QLatin1String(THEME_BLUE);
};

// Accepts "dark" or "light"; anything else is refused and changes nothing.
bool set_appearance_mode(const QString &mode);
QString appearance_mode();

// Selects the built-in theme used by themed widgets created from now on.
bool set_default_color_theme(const QString &name);
QString default_color_theme();

// The default colour theme's colours in the current appearance, for the plain widgets that are
// coloured from the themed layer on request (popup menus, dialogs).
const ThemeColors &current_colors();

} // namespace quillet::theme

// SPDX-License-Identifier: GPL-3.0-or-later
#include "theme/theme.h"

namespace quillet::theme {

// Keeps one appearance and one default theme for the whole process, and the free functions
// translate strings to and from them. A change of appearance is announced by signal, on which the
// themed widgets repaint. A change of theme is silent: a widget copies the name when it is
// constructed, so existing widgets keep their own.
ThemeManager &ThemeManager::instance()
{
    static ThemeManager manager;
    return manager;
}

void ThemeManager::set_appearance(Appearance appearance)
{
    if (appearance == m_appearance)
        return;
    // Stored before the signal goes out, because the slots read the appearance back from the
    // manager.
    m_appearance = appearance;
    Q_EMIT appearance_changed(appearance);
}

bool set_appearance_mode(const QString &mode)
{
    if (mode == QLatin1String(MODE_DARK))
        ThemeManager::instance().set_appearance(Appearance::Dark);
    else if (mode == QLatin1String(MODE_LIGHT))
        ThemeManager::instance().set_appearance(Appearance::Light);
    else
        return false;
    return true;
}

QString appearance_mode()
{
    return QLatin1String(ThemeManager::instance().appearance() == Appearance::Dark ? MODE_DARK
                                                                                 : MODE_LIGHT);
}

bool set_default_color_theme(const QString &name)
{
    if (!is_builtin_theme(name))
        return false;
    ThemeManager::instance().set_color_theme(name);
    return true;
}

QString default_color_theme()
{
    return ThemeManager::instance().color_theme();
}

const ThemeColors &current_colors()
{
    return theme_colors(default_color_theme(), ThemeManager::instance().appearance());
}

} // namespace quillet::theme

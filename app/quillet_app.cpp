// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillet_app.h"

#include "platform/dialogs.h"
#include "theme/theme.h"

#include <QGridLayout>

#include <csignal>

namespace {

constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 650;
constexpr int MIN_WINDOW_WIDTH = 640;
constexpr int MIN_WINDOW_HEIGHT = 380;

constexpr auto ABOUT_SENTENCE = "Dark-mode menus and themed scrollbars are enabled.";

} // namespace

QuilletApp::QuilletApp()
    : ThemedWindow(nullptr)
{
    // Under a shell's file-size limit the kernel would end the process, and every unsaved
    // change with it, on a save that crosses the limit; ignored, the write fails with an error.
    ::signal(SIGXFSZ, SIG_IGN);

    setWindowTitle(QLatin1String(APP_NAME));
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);

    quillet::theme::set_default_color_theme(QLatin1String(quillet::theme::THEME_BLUE));
    quillet::theme::set_appearance_mode(QLatin1String(quillet::theme::MODE_DARK));

    dark_mode = true;
    filepath.clear();
    _modified_since_save = false;
    zoom_size = 11;
    wrap_var = false;

    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setColumnStretch(0, 1);
    m_layout->setRowStretch(ROW_TOPBAR, 0);
    m_layout->setRowStretch(ROW_EDITOR, 1);
    m_layout->setRowStretch(ROW_STATUSBAR, 0);

    _create_topbar();
    _create_editor();
    _create_statusbar();
    _build_menus();
    _bind_shortcuts();
    _update_title();
}

QuilletApp::~QuilletApp() = default;

void QuilletApp::confirm_exit()
{
    // Closing a window that deletes itself on close ends the event loop with it; nothing asks.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

void QuilletApp::about()
{
    const QString name = QLatin1String(APP_NAME);
    quillet::dialogs().information(this, name,
                                   name + QLatin1Char('\n') + QLatin1String(ABOUT_SENTENCE));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "theme/themed_widgets.h"

#include <functional>

class QTimer;

namespace quillet {

// A long Open or Save shows its progress once it has run this long; until then nothing moves.
inline constexpr int PROGRESS_DELAY_MS = 500;
// How often the progress shown is brought up to date.
inline constexpr int PROGRESS_POLL_MS = 100;
inline constexpr int PROGRESS_ROW_HEIGHT = 34;
inline constexpr int PROGRESS_MARGIN_X = 8;
inline constexpr int PROGRESS_SPACING = 10;
inline constexpr int CANCEL_BUTTON_WIDTH = 80;

// What the row says; %1 is the file's name, or the percentage done.
inline constexpr auto OPENING_TEXT = "Opening %1";
inline constexpr auto SAVING_TEXT = "Saving %1";
inline constexpr auto PERCENT_TEXT = "%1%";
inline constexpr auto CANCEL_TEXT = "Cancel";
inline constexpr auto PROGRESS_NAME = "Progress";

// What the status line says to a command that has to wait; %1 is the row's text.
inline constexpr auto EDIT_WAITS_NOTE = "%1: the text cannot change until that is done "
                                        "(Esc cancels it)";
inline constexpr auto SAVE_WAITS_NOTE = "%1: a save has to wait until that is done "
                                        "(Esc cancels it)";
inline constexpr auto CLOSE_AFTER_SAVE_NOTE = "%1: the window closes once it is saved";
inline constexpr auto NEW_AFTER_SAVE_NOTE = "%1: New follows once it is saved";
inline constexpr auto OPEN_AFTER_SAVE_NOTE = "%1: Open follows once it is saved";

// The window's row for a long Open or Save: what it works on, a bar with how far it is, the
// percentage, and a Cancel button. It shows only once the work has run for
// PROGRESS_DELAY_MS, so that quick work shows nothing.
class FileProgress : public theme::ThemedFrame
{
    Q_OBJECT

public:
    explicit FileProgress(QWidget *parent = nullptr);

    // From now on the row stands for work called `text`, whose done fraction (0 to 1)
    // `fraction` tells.
    void begin(const QString &text, std::function<double()> fraction);
    // The work is over: the row goes.
    void end();
    // The work waits for the user (a question), and the row goes until it goes on: then it
    // shows again after the same delay.
    void pause();
    void resume();

    theme::ThemedLabel *label = nullptr;
    theme::ThemedProgressBar *bar = nullptr;
    theme::ThemedLabel *percent = nullptr;
    theme::ThemedButton *cancel_button = nullptr;

Q_SIGNALS:
    void cancel_requested();

private:
    void update_fraction();

    std::function<double()> m_fraction;
    QTimer *m_delay = nullptr;
    QTimer *m_poll = nullptr;
};

} // namespace quillet

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>

class QWidget;

namespace quillet::theme {

// The palette of the editor's dialogs in the current appearance.
QPalette dialog_palette();

// Gives `dialog` the dialog palette, and every window it opens while it lives (a file dialog's
// own questions and messages, its fields' completion lists) too.
void apply_dialog_look(QWidget *dialog);

} // namespace quillet::theme

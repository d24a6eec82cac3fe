// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/search.h"
#include "theme/themed_widgets.h"

namespace quillet {

// The row between the text and the status line that Find and Replace show: a search field,
// Previous and Next, a close button; for Replace a replace field with Replace and Replace All;
// the three options and the result label. It only reports what the user asks for; the window
// runs the searches.
class FindBar : public theme::ThemedFrame
{
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    // Shows the replace field and its buttons, or hides them.
    void set_replacing(bool replacing);
    bool replacing() const;
    search::Options options() const;
    // Puts `text` in the result label, which a screen reader hears as the label's new name;
    // `again`: even when it says what it said before. `error` marks the search field in the
    // theme's error colours.
    void show_result(const QString &text, bool error, bool again = false);

    theme::ThemedLineEdit *field = nullptr;
    theme::ThemedButton *previous = nullptr;
    theme::ThemedButton *next = nullptr;
    theme::ThemedButton *close = nullptr;
    theme::ThemedLineEdit *replace_field = nullptr;
    theme::ThemedButton *replace = nullptr;
    theme::ThemedButton *replace_all = nullptr;
    theme::ThemedToggle *match_case = nullptr;
    theme::ThemedToggle *whole_word = nullptr;
    theme::ThemedToggle *regex = nullptr;
    theme::ThemedLabel *result = nullptr;

Q_SIGNALS:
    // The search field's text or one of the options changed.
    void pattern_edited();
    void next_requested();     // Next, or Return in a field
    void previous_requested(); // Previous, or Shift+Return in a field
    void replace_requested();
    void replace_all_requested();
    void close_requested();    // the close button, or Escape anywhere in the bar
};

} // namespace quillet

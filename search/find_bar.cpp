// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/find_bar.h"

#include "search/find_constants.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QShortcut>

namespace quillet {

using namespace find;

namespace {

// Labels are decoded as UTF-8 because the close button's × lies outside ASCII; read as Latin-1,
// its two bytes would show as two characters.
theme::ThemedButton *new_button(const char *label, int width, QWidget *parent)
{
    return new theme::ThemedButton(QString::fromUtf8(label), width, parent);
}

// The parent given here owns the field, so nothing in this code deletes it.
theme::ThemedLineEdit *new_field(const char *name, const char *placeholder, QWidget *parent)
{
    auto *field = new theme::ThemedLineEdit(parent);
    field->setAccessibleName(QLatin1String(name));
    field->setPlaceholderText(QLatin1String(placeholder));
    field->setMinimumWidth(FIELD_MIN_WIDTH);
    return field;
}

} // namespace

FindBar::FindBar(QWidget *parent)
    : ThemedFrame(0, parent)
{
    setAccessibleName(QLatin1String(FINDBAR_NAME));

    field = new_field(FIELD_NAME, FIELD_PLACEHOLDER, this);
    previous = new_button(LABEL_PREVIOUS, FINDBAR_BUTTON_WIDTH, this);
    next = new_button(LABEL_NEXT, FINDBAR_BUTTON_WIDTH, this);
    close = new_button(LABEL_CLOSE, CLOSE_BUTTON_WIDTH, this);
    // Without this name a screen reader would have only the label to go by, a bare multiplication
    // sign.
    close->setAccessibleName(QLatin1String(CLOSE_NAME));
    replace_field = new_field(REPLACE_FIELD_NAME, REPLACE_FIELD_PLACEHOLDER, this);
    replace = new_button(LABEL_REPLACE, FINDBAR_BUTTON_WIDTH, this);
    replace_all = new_button(LABEL_REPLACE_ALL, FINDBAR_BUTTON_WIDTH, this);
    match_case = new theme::ThemedToggle(QLatin1String(LABEL_MATCH_CASE), this);
    whole_word = new theme::ThemedToggle(QLatin1String(LABEL_WHOLE_WORD), this);
    regex = new theme::ThemedToggle(QLatin1String(LABEL_REGEX), this);
    result = new theme::ThemedLabel(QString(), this);
    result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long message (a regular expression's error) is cut at the bar's end rather than
    // widening the window; the tooltip and a screen reader have it whole.
    result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The search and replace rows share their columns, so the fields and buttons line up.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(FINDBAR_MARGINS);
    grid->setSpacing(FINDBAR_SPACING);
    // Only the fields' column takes up spare width, so the buttons stay together at the right as
    // the window grows.
    grid->setColumnStretch(0, 1);
    grid->addWidget(field, 0, 0);
    grid->addWidget(previous, 0, 1);
    grid->addWidget(next, 0, 2);
    grid->addWidget(close, 0, 3);
    grid->addWidget(replace_field, 1, 0);
    grid->addWidget(replace, 1, 1);
    grid->addWidget(replace_all, 1, 2);
    auto *options_row = new QHBoxLayout;
    options_row->setSpacing(FINDBAR_SPACING * 2);
    for (QWidget *toggle : {match_case, whole_word, regex})
        options_row->addWidget(toggle);
    // The stretch gives the label whatever the toggles leave of the row, which it needs as its own
    // width hint is ignored.
    options_row->addWidget(result, 1);
    // Spanning all four columns keeps the toggles' widths from setting the width of any single
    // column above.
    grid->addLayout(options_row, 2, 0, 1, 4);

    // Tab goes along the rows, as they read.
    const QList<QWidget *> order{field,   previous,   next,       close, replace_field,
                                 replace, replace_all, match_case, whole_word, regex};
    // Each call links one pair, so the loop starts at 1: ten widgets make nine links, and the list
    // must change along with the layout.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // textChanged also fires when code sets the text, so filling the field in reports an edit just
    // as typing does. The replace field is left unconnected, since its text does not affect what
    // matches.
    connect(field, &QLineEdit::textChanged, this, &FindBar::pattern_edited);
    for (theme::ThemedToggle *toggle : {match_case, whole_word, regex})
        connect(toggle, &QAbstractButton::toggled, this, &FindBar::pattern_edited);
    connect(previous, &QAbstractButton::clicked, this, &FindBar::previous_requested);
    connect(next, &QAbstractButton::clicked, this, &FindBar::next_requested);
    connect(close, &QAbstractButton::clicked, this, &FindBar::close_requested);
    connect(replace, &QAbstractButton::clicked, this, &FindBar::replace_requested);
    connect(replace_all, &QAbstractButton::clicked, this, &FindBar::replace_all_requested);

    // Makes `where` the shortcut's parent, which both owns it and is the widget its context is
    // judged against. The activation is passed straight on as one of the bar's own signals.
    auto bind = [this](QWidget *where, Qt::ShortcutContext context, QKeySequence keys,
                       void (FindBar::*signal)()) {
        auto *shortcut = new QShortcut(keys, where);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, signal);
    };
    // This context covers the bar and its children, so Escape closes it from a button or toggle
    // too, but not while the focus is elsewhere in the window.
    bind(this, Qt::WidgetWithChildrenShortcut, QKeySequence(Qt::Key_Escape),
         &FindBar::close_requested);
    for (QWidget *line : {static_cast<QWidget *>(field), static_cast<QWidget *>(replace_field)}) {
        // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Bound to the one field that has the focus, so Return keeps its usual meaning
            // elsewhere. In the replace field it also finds the next match and replaces nothing.
            bind(line, Qt::WidgetShortcut, QKeySequence(key), &FindBar::next_requested);
            bind(line, Qt::WidgetShortcut, QKeySequence(Qt::SHIFT | key),
                 &FindBar::previous_requested);
        }
    }

    // The bar starts as plain Find. This must come after the replace widgets are created, as it
    // uses their pointers.
    set_replacing(false);
}

// A hidden widget takes no room in the grid and is passed over by Tab, so the layout and the tab
// order hold for both forms of the bar.
void FindBar::set_replacing(bool replacing)
{
    for (QWidget *part : {static_cast<QWidget *>(replace_field),
                          static_cast<QWidget *>(replace), static_cast<QWidget *>(replace_all)})
        part->setVisible(replacing);
}

bool FindBar::replacing() const
{
    // Asks for the field's own hidden flag, not isVisible(), which is false for every child while
    // the bar itself is hidden. The answer is therefore right before the bar is shown as well.
    return !replace_field->isHidden();
}

search::Options FindBar::options() const
{
    search::Options options;
    options.match_case = match_case->isChecked();
    options.whole_word = whole_word->isChecked();
    options.regex = regex->isChecked();
    return options;
}

void FindBar::show_result(const QString &text, bool error, bool again)
{
    // Set on every call, so a result without an error also clears the mark an earlier one left.
    field->set_error(error);
    // The label has no name of its own, so its text is its name and each new text is
    // announced as a new name; the same text once more is no change, unless it first goes.
    if (again && result->text() == text)
        result->clear();
    result->setText(text);
    result->setToolTip(text);
}

} // namespace quillet

// SPDX-License-Identifier: GPL-3.0-or-later
#include "theme/dialog_look.h"

#include "theme/theme.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QCompleter>
#include <QEvent>
#include <QWidget>

namespace quillet::theme {

namespace {

// A window's palette does not pass to the windows it opens, so each window made as a child of
// a themed dialog is themed when it is polished, just before it first shows.
class NestedWindowLook : public QObject
{
public:
    static constexpr auto NAME = "nested window look";

    explicit NestedWindowLook(QWidget *dialog)
        : QObject(dialog)
    {
        setObjectName(QLatin1String(NAME));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        } else if (event->type() == QEvent::Polish && watched != parent()) {
            auto *widget = static_cast<QWidget *>(watched);
            widget->removeEventFilter(this);
            if (widget->isWindow())
                apply_dialog_look(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QPalette dialog_palette()
{
    const ThemeColors &c = current_colors();
    // Shades for bevels and frames are derived from the button and window colours.
    QPalette palette(c.frame_background, c.window_background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::ToolTipText, QPalette::BrightText}) {
        palette.setColor(role, c.label_text);
    }
    palette.setColor(QPalette::Base, c.input_background);
    palette.setColor(QPalette::AlternateBase, c.window_background);
    palette.setColor(QPalette::ToolTipBase, c.frame_background);
    palette.setColor(QPalette::PlaceholderText, c.disabled_text);
    palette.setColor(QPalette::Highlight, c.button);
    palette.setColor(QPalette::HighlightedText, c.button_text);
    palette.setColor(QPalette::Link, c.button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.disabled_text);
    return palette;
}

void apply_dialog_look(QWidget *dialog)
{
    const QPalette palette = dialog_palette();
    dialog->setPalette(palette);
    // A text field's completion list (the file dialogs' list of names) is a window of no
    // parent, which the look would not reach.
    for (QCompleter *completer : dialog->findChildren<QCompleter *>())
        completer->popup()->setPalette(palette);
    const QString name = QLatin1String(NestedWindowLook::NAME);
    if (!dialog->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        dialog->installEventFilter(new NestedWindowLook(dialog));
}

} // namespace quillet::theme

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace quillet {

namespace {

// Shows the file pickers and message boxes through Qt, behind an interface whose implementation
// can be swapped at run time. Callers go through dialogs(), which gives the replacement held in
// g_current or, when that is null, the one Qt-backed instance. set_dialogs() does not take
// ownership, so a replacement must stay alive for as long as it is installed.
class QtDialogs final : public Dialogs
{
public:
    QString open_file_name(QWidget *parent) override
    {
        return QFileDialog::getOpenFileName(parent);
    }

    QString save_file_name(QWidget *parent, const QString &default_suffix) override
    {
        // Built by hand because the static getSaveFileName takes no default suffix; with "txt"
        // set, typing "notes" gives "notes.txt".
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    }

    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::information(parent, title, text);
    }

    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::warning(parent, title, text);
    }

    void error(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::critical(parent, title, text);
    }

    SaveChoice ask_save_changes(QWidget *parent, const QString &title,
                                const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, title, text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        // Alt+D answers it from the keyboard.
        box.button(QMessageBox::Discard)->setText(QStringLiteral("&Don't Save"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Save:
            return SaveChoice::save;
        case QMessageBox::Discard:
            return SaveChoice::discard;
        // Escape and closing the box count as Cancel, so neither discards changes.
        default:
            return SaveChoice::cancel;
        }
    }
};

QtDialogs &qt_dialogs()
{
    static QtDialogs instance;
    return instance;
}

Dialogs *g_current = nullptr;

} // namespace

Dialogs &dialogs()
{
    return g_current ? *g_current : qt_dialogs();
}

// Null brings the Qt dialogs back. The result is never null, so a caller can pass it in again
// later to restore what was there before.
Dialogs *set_dialogs(Dialogs *replacement)
{
    Dialogs *previous = g_current ? g_current : &qt_dialogs();
    g_current = replacement;
    return previous;
}

} // namespace quillet

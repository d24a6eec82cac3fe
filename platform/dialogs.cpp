// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quillet {

namespace {

class QtDialogs final : public Dialogs
{
public:
    QString open_file_name(QWidget *parent) override
    {
        return QFileDialog::getOpenFileName(parent);
    }

    QString save_file_name(QWidget *parent, const QString &default_suffix) override
    {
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

    void error(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::critical(parent, title, text);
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

Dialogs *set_dialogs(Dialogs *replacement)
{
    Dialogs *previous = g_current ? g_current : &qt_dialogs();
    g_current = replacement;
    return previous;
}

} // namespace quillet

// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_dialogs.h"

FakeDialogs::FakeDialogs()
    : m_previous(quillet::set_dialogs(this))
{
}

FakeDialogs::~FakeDialogs()
{
    quillet::set_dialogs(m_previous);
}

QString FakeDialogs::open_file_name(QWidget *)
{
    asked << QStringLiteral("open");
    if (open_answers.isEmpty()) {
        unexpected << QStringLiteral("open");
        return QString();
    }
    return open_answers.dequeue();
}

QString FakeDialogs::save_file_name(QWidget *, const QString &default_suffix)
{
    asked << QStringLiteral("save:") + default_suffix;
    if (save_answers.isEmpty()) {
        unexpected << QStringLiteral("save");
        return QString();
    }
    return save_answers.dequeue();
}

void FakeDialogs::information(QWidget *, const QString &title, const QString &text)
{
    asked << QStringLiteral("information");
    messages << title + QLatin1Char('|') + text;
}

void FakeDialogs::warning(QWidget *, const QString &title, const QString &text)
{
    asked << QStringLiteral("warning");
    messages << title + QLatin1Char('|') + text;
}

void FakeDialogs::error(QWidget *, const QString &title, const QString &text)
{
    asked << QStringLiteral("error");
    messages << title + QLatin1Char('|') + text;
}

quillet::SaveChoice FakeDialogs::ask_save_changes(QWidget *, const QString &title,
                                                  const QString &text)
{
    asked << QStringLiteral("save changes?");
    messages << title + QLatin1Char('|') + text;
    if (save_changes_answers.isEmpty()) {
        unexpected << QStringLiteral("save changes?");
        return quillet::SaveChoice::cancel;
    }
    return save_changes_answers.dequeue();
}

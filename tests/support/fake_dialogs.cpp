// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_dialogs.h"

// Stands in for the editor's dialogs while the object lives: construction installs it with
// set_dialogs() and keeps the one it displaced, and destruction puts that one back, so nested
// objects have to end in reverse order. Calls that want an answer log themselves in `asked`, then
// take the front of their queue. Message boxes want none, so they only leave their words in
// `messages`.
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

// The place of the queued label among the answers, "&" removed, is the index returned: with "&Yes"
// and "&No", a queued "No" gives 1. A label that matches none is used up and counts as unexpected,
// as an empty queue does.
int FakeDialogs::ask(QWidget *, const quillet::Question &question)
{
    QStringList labels;
    for (const QString &answer : question.answers)
        labels << QString(answer).remove(QLatin1Char('&'));
    const QString what = QStringLiteral("question:") + labels.join(QLatin1Char('/'));
    asked << what;
    messages << question.title + QLatin1Char('|') + question.text;
    const qsizetype chosen =
        question_answers.isEmpty() ? -1 : labels.indexOf(question_answers.dequeue());
    if (chosen < 0) {
        unexpected << what;
        return question.escape_answer;
    }
    return int(chosen);
}

std::optional<QString> FakeDialogs::ask_text(QWidget *, const quillet::TextQuestion &question)
{
    const QString what = QStringLiteral("text:") + question.title;
    asked << what;
    texts_shown << question.text;
    messages << question.title + QLatin1Char('|') + question.check(question.text).message;
    // A refused text uses up its entry, so running out after a refusal is unexpected, while a
    // queued nothing ends the dialog without that mark.
    while (!text_answers.isEmpty()) {
        const std::optional<QString> typed = text_answers.dequeue();
        if (!typed)
            return std::nullopt;
        const quillet::TextCheck check = question.check(*typed);
        messages << question.title + QLatin1Char('|') + check.message;
        if (check.accepted)
            return typed;
    }
    unexpected << what;
    return std::nullopt;
}

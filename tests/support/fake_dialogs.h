// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/dialogs.h"

#include <QQueue>
#include <QStringList>

// Answers the editor's dialogs from queues and records what was asked. A dialog nobody
// queued an answer for is recorded as unexpected and answered as if cancelled, so a test
// fails instead of blocking.
class FakeDialogs final : public quillet::Dialogs
{
public:
    FakeDialogs();
    ~FakeDialogs() override;

    QString open_file_name(QWidget *parent) override;
    QString save_file_name(QWidget *parent, const QString &default_suffix) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &title, const QString &text) override;
    quillet::SaveChoice ask_save_changes(QWidget *parent, const QString &title,
                                         const QString &text) override;
    int ask(QWidget *parent, const quillet::Question &question) override;
    std::optional<QString> ask_text(QWidget *parent,
                                    const quillet::TextQuestion &question) override;

    QQueue<QString> open_answers;
    QQueue<QString> save_answers;
    QQueue<quillet::SaveChoice> save_changes_answers;
    // The label (without "&") of the answer to each question of its own, in order.
    QQueue<QString> question_answers;
    // What the user types into each text dialog's field in place of its text, in order, each
    // followed by Return; nothing stands for Escape. A text the dialog refuses leaves it
    // open, and the next one is typed instead.
    QQueue<std::optional<QString>> text_answers;

    // "open", "save:<suffix>", "information", "warning", "error", "save changes?",
    // "question:" + the answers joined by "/" (without "&"), and "text:" + a text dialog's
    // title, in order
    QStringList asked;
    // title + "|" + text of each message box; for a text dialog, title + "|" + its sentence
    // as it opened and after each text typed
    QStringList messages;
    QStringList texts_shown; // what each text dialog's field held as it opened
    QStringList unexpected;

private:
    quillet::Dialogs *m_previous;
};

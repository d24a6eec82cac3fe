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

    QQueue<QString> open_answers;
    QQueue<QString> save_answers;
    QQueue<quillet::SaveChoice> save_changes_answers;
    // The label (without "&") of the answer to each question of its own, in order.
    QQueue<QString> question_answers;

    // "open", "save:<suffix>", "information", "warning", "error", "save changes?", and
    // "question:" + the answers joined by "/" (without "&"), in order
    QStringList asked;
    QStringList messages;  // title + "|" + text of each message box
    QStringList unexpected;

private:
    quillet::Dialogs *m_previous;
};

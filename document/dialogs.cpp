// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/dialogs.h"

#include "document/document_constants.h"
#include "theme/dialog_look.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

namespace {

// Every dialog is shown in the look of the window behind it.
int exec_themed(QDialog &dialog)
{
    // The look goes on before exec(), which blocks until the dialog closes, so a later call would
    // only style a finished dialog.
    theme::apply_dialog_look(&dialog);
    return dialog.exec();
}

void show_message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                  const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    exec_themed(box);
}

QString chosen_file(QFileDialog &dialog)
{
    // The dialog runs as the first operand, so the selection is read only once the user has
    // accepted it. Cancelling and an empty selection both give the empty string.
    if (exec_themed(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// A label's text as a name: without its Alt-key mark and its closing colon.
QString as_name(QString label)
{
    // "&Name:" becomes "Name". One colon at most is removed, and only as the very last character.
    label.remove(QLatin1Char('&'));
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    return label;
}

// Holds no state: each method builds its dialog on the stack, blocks in exec_themed() and reads
// the answer before the dialog is destroyed, so one instance serves every caller.
class QtDialogs final : public Dialogs
{
public:
    QString open_file_name(QWidget *parent) override
    {
        QFileDialog dialog(parent);
        // Limits the choice to a single existing file, which is why chosen_file() can take the
        // first entry.
        dialog.setFileMode(QFileDialog::ExistingFile);
        return chosen_file(dialog);
    }

    QString save_file_name(QWidget *parent, const QString &default_suffix) override
    {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the user type a name that does not exist yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        return chosen_file(dialog);
    }

    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        show_message(parent, QMessageBox::Information, title, text);
    }

    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        show_message(parent, QMessageBox::Warning, title, text);
    }

    void error(QWidget *parent, const QString &title, const QString &text) override
    {
        show_message(parent, QMessageBox::Critical, title, text);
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
        // The return value is the standard button's own value, so relabelling Discard does not
        // affect the cases below.
        switch (exec_themed(box)) {
        case QMessageBox::Save:
            return SaveChoice::save;
        case QMessageBox::Discard:
            return SaveChoice::discard;
        // Cancel lands here with any other result, so changes are discarded only on an explicit
        // choice.
        default:
            return SaveChoice::cancel;
        }
    }

    int ask(QWidget *parent, const Question &question) override
    {
        QMessageBox box(QMessageBox::Warning, question.title, question.text,
                        QMessageBox::NoButton, parent);
        // Filled in step with question.answers, so a button's position here is the index of its
        // answer.
        QList<QAbstractButton *> buttons;
        for (qsizetype i = 0; i < question.answers.size(); ++i) {
            // One role for all keeps the buttons in the order the question gives them.
            const auto role =
                i == question.escape_answer ? QMessageBox::RejectRole : QMessageBox::ActionRole;
            QPushButton *button = box.addButton(question.answers.at(i), role);
            if (i == question.default_answer)
                box.setDefaultButton(button);
            buttons << button;
        }
        // An index outside the list would be invalid for at(), so then no escape button is set
        // here.
        if (question.escape_answer >= 0 && question.escape_answer < buttons.size())
            box.setEscapeButton(buttons.at(question.escape_answer));
        exec_themed(box);
        // The clicked button is looked up by pointer because exec() gives no answer index for
        // custom buttons. With three answers, clicking the second gives 1; no clicked button gives
        // -1, and escape_answer is returned instead.
        const qsizetype chosen = buttons.indexOf(box.clickedButton());
        return chosen >= 0 ? int(chosen) : question.escape_answer;
    }

    std::optional<QString> ask_text(QWidget *parent, const TextQuestion &question) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(question.title);
        dialog.setFixedWidth(TEXT_DIALOG_WIDTH);
        // The layout and widgets are children of the dialog, which deletes them when it goes out
        // of scope.
        auto *layout = new QVBoxLayout(&dialog);
        auto *label = new QLabel(question.label, &dialog);
        auto *field = new QLineEdit(question.text, &dialog);
        field->setAccessibleName(as_name(question.label));
        // The buddy makes the label's Alt key move the focus to the field.
        label->setBuddy(field);
        auto *message = new QLabel(&dialog);
        message->setObjectName(QLatin1String(TEXT_DIALOG_MESSAGE));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Reserves room for several lines, so a sentence that grows or vanishes within them does
        // not shift the buttons. Two lines at a spacing of 15 would reserve 30 pixels.
        message->setMinimumHeight(TEXT_DIALOG_MESSAGE_LINES
                                  * message->fontMetrics().lineSpacing());
        auto *buttons = new QDialogButtonBox(&dialog);
        buttons->addButton(question.accept_label, QDialogButtonBox::AcceptRole)->setDefault(true);
        buttons->addButton(QDialogButtonBox::Cancel);
        layout->addWidget(label);
        layout->addWidget(field);
        layout->addWidget(message);
        layout->addWidget(buttons);

        // The sentence is the label's text, which a screen reader hears change, and the
        // field's description, read with the field that has the focus. Told once when it
        // changes, not again at each key that leaves it as it was.
        const auto show = [&](const TextCheck &check) {
            // The false returned here tells the accept handler below that nothing was announced.
            if (message->text() == check.message)
                return false;
            message->setText(check.message);
            field->setAccessibleDescription(check.message);
            return true;
        };
        // The initial text was set in the constructor, before textChanged was connected, so it
        // needs a check of its own. question.check must hold a function, since calling an empty
        // one throws.
        show(question.check(field->text()));
        // The lambdas capture locals by reference, which relies on exec_themed() blocking in this
        // function until the dialog has closed.
        QObject::connect(field, &QLineEdit::textChanged, &dialog,
                         [&](const QString &typed) { show(question.check(typed)); });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // Connected to a handler instead of QDialog::accept, so that refused text leaves the
        // dialog open.
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            const TextCheck check = question.check(field->text());
            if (check.accepted) {
                dialog.accept();
                return;
            }
            // Refused: the sentence is told once more, though it has not changed.
            if (!show(check)) {
                QAccessibleEvent again(field, QAccessible::DescriptionChanged);
                QAccessible::updateAccessibility(&again);
            }
        });
        field->selectAll();
        if (exec_themed(dialog) != QDialog::Accepted)
            return std::nullopt;
        // An accepted empty text comes back as an empty string, distinct from the nullopt of a
        // cancel.
        return field->text();
    }
};

QtDialogs &qt_dialogs()
{
    // Built on first use and kept until the program exits, so a pointer handed out by
    // set_dialogs() stays valid meanwhile.
    static QtDialogs instance;
    return instance;
}

// Null stands for the Qt dialogs. The pointer is not owned, so an installed object must outlive
// its use here.
Dialogs *g_current = nullptr;

} // namespace

Dialogs &dialogs()
{
    return g_current ? *g_current : qt_dialogs();
}

Dialogs *set_dialogs(Dialogs *replacement)
{
    // Never null, even when nothing was installed, so a caller can use the result directly or pass
    // it back later to restore the earlier state.
    Dialogs *previous = g_current ? g_current : &qt_dialogs();
    g_current = replacement;
    return previous;
}

} // namespace quillet

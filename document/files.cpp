// SPDX-License-Identifier: GPL-3.0-or-later
// The file commands: New, Open, Save and Save As.
#include "app/quillet_app.h"

#include "document/dialogs.h"
#include "document/display_text.h"
#include "document/document_constants.h"
#include "document/file_jobs.h"
#include "document/file_progress.h"
#include "document/format/file_reader.h"
#include "document/text/text_area.h"
#include "platform/file_io.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

using namespace quillet;

namespace {

constexpr auto NO_MEMORY_FOR_TEXT = "Not enough memory to hold the text";

// For as long as it lives, Escape anywhere in `window` calls `cancel` instead of doing what it
// does there (closing the find bar, say); dialogs and menus keep their own Escape.
class EscapeCancels : public QObject
{
public:
    EscapeCancels(QWidget *window, std::function<void()> cancel)
        : m_window(window)
        , m_cancel(std::move(cancel))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_window)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        // Accepted as an override, so that no shortcut of the window's takes it first; the
        // key press then comes here.
        event->accept();
        if (type == QEvent::KeyPress)
            m_cancel();
        return true;
    }

private:
    QWidget *m_window;
    std::function<void()> m_cancel;
};

QString failure_message(const char *verb, const QString &path, const QString &reason)
{
    return QStringLiteral("Could not %1 %2: %3")
        .arg(QLatin1String(verb), QFileInfo(path).fileName(), reason);
}

// Says that what a save writes is not what the file held.
QString invalid_text_message(const QString &path, TextEncoding encoding, qint64 replacements)
{
    const QString mark(QChar(0xFFFD));
    const QString what =
        replacements == 1
            ? QStringLiteral("1 character could not be read and is shown as %1. Saving it "
                             "writes %1 in its place.")
                  .arg(mark)
            : QStringLiteral("%1 characters could not be read and are shown as %2. Saving it "
                             "writes %2 in their place.")
                  .arg(replacements)
                  .arg(mark);
    const bool utf16 = encoding == TextEncoding::utf16le || encoding == TextEncoding::utf16be;
    return QStringLiteral("%1 is not valid %2: %3")
        .arg(QFileInfo(path).fileName(),
             utf16 ? QStringLiteral("UTF-16") : encoding_name(TextEncoding::utf8), what);
}

using SaveTarget = QuilletApp::SaveTarget;

// Asks one of the file commands' questions; each answer stands for what the command then
// does. The last answer is Cancel, which Escape (or closing the question) chooses.
template <typename Choice>
Choice ask_one_of(QWidget *parent, const QString &text,
                  std::initializer_list<std::pair<const char *, Choice>> answers,
                  int default_answer)
{
    Question question;
    question.title = QLatin1String(APP_NAME);
    question.text = text;
    for (const auto &answer : answers)
        question.answers << QLatin1String(answer.first);
    question.default_answer = default_answer;
    question.escape_answer = int(answers.size()) - 1;
    const int chosen = dialogs().ask(parent, question);
    const bool known = chosen >= 0 && chosen < int(answers.size());
    return (answers.begin() + (known ? chosen : question.escape_answer))->second;
}

SaveTarget ask_before_saving(QWidget *parent, const QString &text,
                             std::initializer_list<std::pair<const char *, SaveTarget>> answers,
                             int default_answer)
{
    return ask_one_of(parent, text, answers, default_answer);
}

// "“😀” (U+1F600)"; a character that shows nothing by itself only by its number.
QString character_text(char32_t code_point)
{
    const QString number =
        QStringLiteral("U+%1").arg(uint(code_point), 4, 16, QLatin1Char('0')).toUpper();
    if (!QChar::isPrint(code_point) || QChar::isSpace(code_point))
        return number;
    const char32_t one[] = {code_point};
    return QStringLiteral("\u201C%1\u201D (%2)").arg(QString::fromUcs4(one, 1), number);
}

QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether `path`, which holds `now`, is the document's file: under the document's own name,
// or under another name for the same file (a link).
bool is_document_file(const QString &path, const FileStamp &now, const QString &document_path,
                      const FileStamp &remembered)
{
    if (document_path.isEmpty())
        return false;
    // Some file systems give every file the index 0; identity says nothing there.
    if (now.exists && now.file_id != 0 && now.file_id == remembered.file_id
        && now.device == remembered.device)
        return true;
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity case_sensitivity = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity case_sensitivity = Qt::CaseSensitive;
#endif
    return clean_absolute(path).compare(clean_absolute(document_path), case_sensitivity) == 0;
}

// Says that the document may lack the end of what the file now holds (a log being written,
// or a file still being copied).
QString grew_message(const QString &path)
{
    return QStringLiteral("%1 grew while it was being read: it is shown as it was when reading "
                          "began, without what was added since.")
        .arg(QFileInfo(path).fileName());
}

} // namespace

bool QuilletApp::_ask_to_save()
{
    if (!_modified_since_save)
        return true;
    m_asking_to_save = true;
    const SaveChoice choice = quillet::dialogs().ask_save_changes(
        this, QLatin1String(APP_NAME),
        QStringLiteral("Save changes to %1 before closing?")
            .arg(quillet::document_name(filepath)));
    m_asking_to_save = false;
    switch (choice) {
    case SaveChoice::save:
        // An untitled document gets the Save As dialog; a cancelled dialog or a failed save
        // leaves the changes unsaved, and the window open.
        save_file();
        return !_modified_since_save;
    case SaveChoice::discard:
        return true;
    case SaveChoice::cancel:
        break;
    }
    return false;
}

void QuilletApp::_create_progress()
{
    progress = new FileProgress(this);
    m_layout->addWidget(progress, ROW_PROGRESS, 0);
    m_layout->setRowStretch(ROW_PROGRESS, 0);
    // A key typed, a drop, or an edit from assistive technology, into the read-only text.
    connect(text, &ScintillaEditBase::modifyAttemptReadOnly, this,
            [this] { _refused_while_busy(); });
}

void QuilletApp::_run_file_job(FileJob &job, const QString &what)
{
    m_file_job = &job;
    m_file_job_text = what;
    // Nothing changes the text while it is being replaced or written.
    text->send(SCI_SETREADONLY, 1);
    progress->begin(what, [&job] { return job.done_fraction(); });
    const QMetaObject::Connection cancel_button =
        connect(progress, &FileProgress::cancel_requested, &job, &FileJob::cancel);
    {
        const EscapeCancels escape(this, [&job] { job.cancel(); });
        // The window goes on meanwhile: it paints, scrolls, takes keys and runs commands,
        // which see m_file_job.
        QEventLoop loop;
        connect(&job, &FileJob::finished, &loop, &QEventLoop::quit);
        job.start();
        if (!job.done())
            loop.exec();
    }
    disconnect(cancel_button);
    progress->end();
    text->send(SCI_SETREADONLY, 0);
    m_file_job = nullptr;
    m_file_job_text.clear();
    if (!m_job_note.isEmpty()) {
        m_job_note.clear();
        update_status();
    }
    // What waited runs once the command that ran the job is done with its result.
    const AfterJob after = std::exchange(m_after_job, AfterJob::none);
    if (after == AfterJob::none)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, after] {
            switch (after) {
            case AfterJob::new_file:
                new_file();
                break;
            case AfterJob::open_file:
                open_file();
                break;
            case AfterJob::close:
                close();
                break;
            case AfterJob::none:
                break;
            }
        },
        Qt::QueuedConnection);
}

bool QuilletApp::_refused_while_busy(const char *note)
{
    if (!m_file_job)
        return false;
    m_job_note = QString::fromLatin1(note ? note : EDIT_WAITS_NOTE).arg(m_file_job_text);
    update_status();
    return true;
}

bool QuilletApp::_put_off_while_busy(AfterJob command)
{
    if (!m_file_job)
        return false;
    // Closing the window outranks New and Open.
    if (m_after_job != AfterJob::close)
        m_after_job = command;
    if (qobject_cast<SaveJob *>(m_file_job)) {
        // A save is never cut short behind the user's back: what follows waits for it.
        const char *note = command == AfterJob::close      ? CLOSE_AFTER_SAVE_NOTE
                           : command == AfterJob::new_file ? NEW_AFTER_SAVE_NOTE
                                                           : OPEN_AFTER_SAVE_NOTE;
        _refused_while_busy(note);
    } else {
        // What the Open under way would bring is to be replaced, or closed, anyway.
        m_file_job->cancel();
    }
    return true;
}

void QuilletApp::new_file()
{
    if (_put_off_while_busy(AfterJob::new_file))
        return;
    // Replacing the text drops the unsaved changes for good once the window closes, as the
    // document then counts as saved: ask first, as closing does.
    if (!_ask_to_save())
        return;
    // Emptying is an edit like any other: it stays in the undo history.
    text->as_one_change([this] { text->delete_all(); });
    filepath.clear();
    file_encoding = TextEncoding::utf8;
    _text_may_not_fit_encoding = false;
    _disk_stamp = {};
    _disk_stamp_saved = false;
    _modified_since_save = false;
    _update_title();
    update_status();
}

bool QuilletApp::_ask_encoding(const QString &path, TextEncoding &encoding)
{
    using ReadAs = std::optional<TextEncoding>;
    // Nothing is under way while the question waits for its answer.
    progress->pause();
    const ReadAs chosen = ask_one_of<ReadAs>(
        this,
        QString::fromUtf8(NOT_UTF8_QUESTION)
            .arg(QFileInfo(path).fileName(), QString(QChar(0xFFFD))),
        {{READ_AS_WINDOWS_1252_ANSWER, TextEncoding::windows1252},
         {READ_AS_ISO_8859_15_ANSWER, TextEncoding::iso8859_15},
         {READ_AS_UTF8_ANSWER, TextEncoding::utf8},
         {CANCEL_ANSWER, std::nullopt}},
        0);
    progress->resume();
    if (!chosen)
        return false;
    encoding = *chosen;
    return true;
}

void QuilletApp::open_file()
{
    if (_put_off_while_busy(AfterJob::open_file))
        return;
    if (!_ask_to_save())
        return;
    const QString path = dialogs().open_file_name(this);
    if (path.isEmpty())
        return;

    // The text goes into the text area as it is read; a read that fails, or is cancelled, and
    // a text area without the memory for the text are taken back whole, so they change
    // nothing. The change handler runs before the job ends, before the flag is cleared below.
    OpenJob job(text, path);
    job.set_encoding_question(
        [this, path](TextEncoding &encoding) { return _ask_encoding(path, encoding); });
    _run_file_job(job, QString::fromLatin1(OPENING_TEXT).arg(QFileInfo(path).fileName()));
    ReadResult read = job.result();
    if (read.stopped)
        return;
    if (job.out_of_memory()) {
        read.ok = false;
        read.error = QLatin1String(NO_MEMORY_FOR_TEXT);
    }
    if (!read.ok) {
        // A file that kept changing could be opened and read; it is only not done yet.
        const QString message =
            read.kept_changing
                ? QStringLiteral("%1 %2").arg(QFileInfo(path).fileName(), read.error)
                : failure_message("open", path, read.error);
        dialogs().error(this, QLatin1String(APP_NAME), message);
        return;
    }
    filepath = path;
    file_encoding = read.encoding;
    _text_may_not_fit_encoding = false; // it came from that encoding
    _disk_stamp = read.stamp;
    _disk_stamp_saved = false;
    _modified_since_save = false;
    _update_title();
    update_status();
    if (read.grew)
        dialogs().warning(this, QLatin1String(APP_NAME), grew_message(path));
    // The user who chose to read it as UTF-8 was told already.
    if (read.replacements > 0 && !read.encoding_chosen) {
        dialogs().warning(this, QLatin1String(APP_NAME),
                          invalid_text_message(path, read.encoding, read.replacements));
    }
}

void QuilletApp::save_file()
{
    if (_refused_while_busy(SAVE_WAITS_NOTE))
        return;
    if (filepath.isEmpty()) {
        save_file_as();
        return;
    }
    switch (_check_save_target(filepath, false)) {
    case SaveTarget::write:
        _save_to(filepath);
        break;
    case SaveTarget::choose_another:
        save_file_as();
        break;
    case SaveTarget::cancel:
        break;
    }
}

void QuilletApp::save_file_as()
{
    if (_refused_while_busy(SAVE_WAITS_NOTE))
        return;
    // A question about the chosen file answered with Save As shows the dialog again.
    for (;;) {
        const QString path = dialogs().save_file_name(this, QLatin1String(DEFAULT_EXT).mid(1));
        if (path.isEmpty())
            return;
        const SaveTarget target = _check_save_target(path, true);
        if (target == SaveTarget::write)
            _save_to(path);
        if (target != SaveTarget::choose_another)
            return;
    }
}

QuilletApp::SaveTarget QuilletApp::_check_save_target(const QString &path, bool chosen_in_dialog)
{
    const FileStamp now = file_stamp(path);
    // The protection first: where overwriting is not on offer, whether the file changed is moot.
    // The save dialog's question before replacing does not mention it, so it is asked there too.
    if (now.exists && !may_write_file(path)) {
        return ask_before_saving(this, QLatin1String(READ_ONLY_QUESTION).arg(document_name(path)),
                                 {{SAVE_AS_ANSWER, SaveTarget::choose_another},
                                  {CANCEL_ANSWER, SaveTarget::cancel}},
                                 0);
    }
    if (!_disk_stamp.exists || now == _disk_stamp
        || !is_document_file(path, now, filepath, _disk_stamp))
        return SaveTarget::write;
    // Named as the title names it, even when the dialog reached it under another name.
    const QString document = document_name(filepath);
    const QString since = QLatin1String(_disk_stamp_saved ? SINCE_SAVED : SINCE_OPENED);
    if (now.exists) {
        // Cancel is the default: Return must not throw away another program's work.
        return ask_before_saving(this,
                                 QLatin1String(CHANGED_ON_DISK_QUESTION).arg(document, since),
                                 {{OVERWRITE_ANSWER, SaveTarget::write},
                                  {SAVE_AS_ANSWER, SaveTarget::choose_another},
                                  {CANCEL_ANSWER, SaveTarget::cancel}},
                                 2);
    }
    // A name that is free again, picked in the save dialog, is the user's word already.
    if (chosen_in_dialog)
        return SaveTarget::write;
    // Putting the file back destroys nothing, so Return may do it.
    return ask_before_saving(this, QLatin1String(DELETED_ON_DISK_QUESTION).arg(document, since),
                             {{SAVE_AGAIN_ANSWER, SaveTarget::write},
                              {SAVE_AS_ANSWER, SaveTarget::choose_another},
                              {CANCEL_ANSWER, SaveTarget::cancel}},
                             0);
}

bool QuilletApp::_save_to(const QString &path)
{
    TextEncoding encoding = file_encoding;
    SaveJob job(text, path, encoding, _text_may_not_fit_encoding);
    _run_file_job(job, QString::fromLatin1(SAVING_TEXT).arg(QFileInfo(path).fileName()));
    const Unrepresentable &unrepresentable = job.unrepresentable();
    if (unrepresentable.offset >= 0) {
        // Nothing was written. A replacement written in silence would lose the character.
        const int line = int(text->send(SCI_LINEFROMPOSITION, uptr_t(unrepresentable.offset)));
        const QString question =
            QString::fromUtf8(UNREPRESENTABLE_QUESTION)
                .arg(QFileInfo(path).fileName(), encoding_name(encoding),
                     character_text(unrepresentable.code_point), QString::number(line + 1));
        if (ask_before_saving(this, question,
                              {{SAVE_AS_UTF8_ANSWER, SaveTarget::write},
                               {CANCEL_ANSWER, SaveTarget::cancel}},
                              0)
            != SaveTarget::write)
            return false;
        const TextEncoding kept = std::exchange(file_encoding, TextEncoding::utf8);
        if (_save_to(path)) {
            // A save leaves the status line as it was, but not a name it shows that is no
            // longer true.
            update_status();
            return true;
        }
        // Until a save in UTF-8 is done, the file is in its old encoding still.
        file_encoding = kept;
        return false;
    }
    const WriteResult &written = job.result();
    // Cancelled in time: the file is as it was, and the text still unsaved.
    if (written.stopped)
        return false;
    if (!written.ok) {
        // The document keeps the path it had, so the title and the next Save agree.
        dialogs().error(this, QLatin1String(APP_NAME),
                        failure_message("save", path, written.error));
        return false;
    }
    filepath = path;
    _disk_stamp = written.stamp;
    _disk_stamp_saved = true;
    _text_may_not_fit_encoding = false; // the whole text was written in it
    // Undo takes back what was typed after the save first, never across it in one step.
    text->break_undo_step();
    _modified_since_save = false;
    _update_title();
    return true;
}

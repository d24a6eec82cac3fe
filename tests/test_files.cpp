// SPDX-License-Identifier: GPL-3.0-or-later
// New, Open, Save and Save As through the dialog seam, on real files.
#include "app/quillet_app.h"
#include "document/text/text_area.h"
#include "support/app_fixture.h"
#include "support/file_helpers.h"
#include "theme/colors.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using quillet::TextArea;

namespace {

// Planted in the status line before an action. If it is still there afterwards, the action did not
// rewrite the line; if a test expects real status text instead, the mark proves that the line was
// built anew.
constexpr auto STALE = "stale";

// What the questions before a save look like in FakeDialogs::asked.
constexpr auto CHANGED_ASKED = "question:Overwrite/Save As.../Cancel";
constexpr auto DELETED_ASKED = "question:Save/Save As.../Cancel";
// Overwrite is not among the buttons here, which is what tells this question apart from the one
// for a changed file.
constexpr auto READ_ONLY_ASKED = "question:Save As.../Cancel";
// The save dialog leaves this record in the same list as the questions, so one comparison of the
// list checks both what was asked and in which order.
constexpr auto SAVE_ASKED = "save:txt";

// A modification time of the file under test, set in whole seconds, so that a replacement can
// be given exactly the same one.
const QDateTime FIXED_TIME(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);

// Sets the modification time without changing the content. It returns false if the file cannot be
// opened or the time cannot be set, so callers can wrap it in QVERIFY.
bool set_modified_time(const QString &path, const QDateTime &when)
{
    // QFile sets a time only on an open file. ReadWrite is used because WriteOnly on its own would
    // truncate the content, and then the size would change along with the time.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// What another program does to the file: "unchanged", "appended", "replaced" (a new file of
// the same size and modification time in its place, so only its identity tells), "touched"
// (same content, a new modification time) or "deleted".
bool change_on_disk(const QString &path, const QString &how)
{
    // Nothing to do counts as success, so the rows without a change can go through the same
    // QVERIFY as the others.
    if (how == QLatin1String("unchanged"))
        return true;
    // Adds nine bytes at the end, so both the size and the content differ from what the editor
    // last read or wrote.
    if (how == QLatin1String("appended")) {
        QFile file(path);
        return file.open(QIODevice::Append) && file.write("\nexternal") > 0;
    }
    // QSaveFile writes a temporary file and puts it in place of the old one on commit(), so
    // file_bytes() can still read the old content here. Upper case keeps the length of ASCII text:
    // "old" becomes "OLD", three bytes both times. The time is set after the commit, on the new
    // file. It equals the earlier time only where the test gave the old file FIXED_TIME first, as
    // disk_changes_at_save() does before its Open.
    if (how == QLatin1String("replaced")) {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(file_bytes(path).toUpper()) >= 0
               && file.commit() && set_modified_time(path, FIXED_TIME);
    }
    // The time becomes 12:00:01 instead of 12:00:00. A whole second still shows on file systems
    // that keep no finer times.
    if (how == QLatin1String("touched"))
        return set_modified_time(path, FIXED_TIME.addSecs(1));
    if (how == QLatin1String("deleted"))
        return QFile::remove(path);
    // An unknown word fails the caller's QVERIFY, so a misspelt table row cannot pass as
    // "unchanged".
    return false;
}

// Nobody has a write bit, the same as mode 0444 on Unix. The tests use it to protect a file and
// again to check that the protection is still there after a save.
constexpr QFile::Permissions READ_ONLY =
    QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;

// The file's own protection: the "User" flags are what this user may do, and the superuser
// may write anything.
QFile::Permissions protection(const QString &path)
{
    // With the "User" flags masked out, the result is the same whoever runs the test. An expected
    // value compared with it must leave those flags out too.
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

} // namespace

// Each private slot is one test, run by Qt Test once for each row of its "_data" partner if it has
// one. The usual course is to prepare files in a temporary folder, queue the answers in the fake
// dialogs, call the editor's own commands, and then compare four things: what was asked, the text,
// the title with its modified flag, and the bytes on disk. Answers have to be queued before the
// command, because the command runs through its dialogs before it returns. The helpers above the
// slots are plain private methods, so Qt Test does not run them as tests.
class TestFiles : public AppFixture
{
    Q_OBJECT

private:
    // Owned through a pointer so that init() can make a new folder for each test and cleanup() can
    // delete it. The folder and its content go when the QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> dir;

    // Only joins the name to the folder and does not look whether the file exists, so it also
    // serves for files that a test expects to be missing. String literals choose this overload;
    // names from the test tables choose the next one.
    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }
    QString path(const QString &name) const { return dir->filePath(name); }
    // Answers in order: "?Label" answers a question, ">name" the save dialog (">" cancels it).
    void queue_answers(const QStringList &answers)
    {
        // Questions and save dialogs have separate queues, so the order between the two kinds is
        // not kept here; the comparison with `asked` checks it. For example, {"?Save As...",
        // ">other.txt"} queues the button "Save As..." and the full path of other.txt, while ">"
        // alone queues a null name, which means a cancelled dialog.
        for (const QString &answer : answers) {
            if (answer.startsWith(u'?'))
                fake->question_answers.enqueue(answer.mid(1));
            else
                fake->save_answers.enqueue(answer.size() > 1 ? path(answer.mid(1)) : QString());
        }
    }
    // Runs Save or Save As, as `command` says, with the answers of `script`; then checks what
    // was asked, the first question's text (no message at all when empty), that the text
    // stayed, and that other.txt holds it just when `other_written`.
    void scripted_save(const QString &command, const QStringList &script,
                       const QStringList &asked, const QString &question, bool other_written)
    {
        // The text is kept for comparison afterwards, and the records are cleared because the Open
        // that came before has already left entries. The lists then hold only what this one save
        // asks.
        const QByteArray text = area()->utf8();
        fake->asked.clear();
        fake->messages.clear();
        queue_answers(script);
        // Whatever is not exactly "save" runs Save As, so the tables have to spell the command as
        // it stands here.
        if (command == QLatin1String("save"))
            app->save_file();
        else
            app->save_file_as();
        // A failed QCOMPARE returns from this helper only. The test is marked as failed, but the
        // calling function goes on with its next line.
        QCOMPARE(fake->asked, asked);
        // Only the first message is compared, since a script can lead to more than one question.
        // value(0) gives an empty string when nothing was recorded, so that case ends as a failed
        // comparison and not as an access beyond the list.
        if (question.isEmpty())
            QCOMPARE(fake->messages, QStringList());
        else
            QCOMPARE(fake->messages.value(0), QStringLiteral("Quillet|") + question);
        QCOMPARE(area()->utf8(), text);
        // No caller creates other.txt itself, so when the save should not have written it, reading
        // it has to give "<unreadable>".
        QCOMPARE(file_bytes(path("other.txt")),
                 other_written ? as_saved(text) : QByteArray("<unreadable>"));
    }
    // The document `name` saved, or left modified, in the title and the flag; a saved one is
    // saved again at once without a question, its stamp being the file just written.
    void verify_document(const QString &name, bool saved)
    {
        // Path, flag and title are checked together because they have to agree: a modified
        // notes.txt shows "notes.txt* - Quillet", a saved one "notes.txt - Quillet".
        QCOMPARE(app->filepath, path(name));
        QCOMPARE(app->_modified_since_save, !saved);
        QCOMPARE(app->windowTitle(), name + QLatin1String(saved ? "" : "*") + " - Quillet");
        // A document that is still modified ends the check here. Saving it could bring the
        // question up again, and no answer is queued for that.
        if (!saved)
            return;
        // The "+" gives the second save something new to write, so the comparison of the file
        // proves that it was written. The number of records must stay the same: a save that did
        // not note the state of the file it had just written would ask about its own change.
        const qsizetype asked = fake->asked.size();
        put("+");
        app->save_file();
        QCOMPARE(fake->asked.size(), asked);
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(file_bytes(path(name)), as_saved(area()->utf8()));
    }
    // Queues the chosen file and runs Open at once. Answers to other questions, such as the one
    // about unsaved changes or the one about the encoding, must be queued before this call,
    // because the Open is finished when it returns.
    void open(const QString &file)
    {
        fake->open_answers.enqueue(file);
        app->open_file();
    }
    void mark_status_stale() { app->status->setText(QLatin1String(STALE)); }
    bool status_is_stale() const { return app->status->text() == QLatin1String(STALE); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // files or undo steps of another. If a check fails here, the test function itself is skipped.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(start_app(false));
    }

    void cleanup()
    {
        // The order matters: the editor is stopped first, then the files are made writable, and
        // the folder goes last. path() and entries() need `dir`, so it cannot be reset before the
        // loop.
        stop_app();
        // Windows removes no read-only file, not even from a temporary folder.
        for (const QString &name : entries(dir->path()))
            QFile::setPermissions(path(name), QFile::permissions(path(name)) | QFile::WriteOwner);
        dir.reset();
    }

    // The real dialogs, each closed by the test as soon as it shows: the file dialogs, the
    // question before a file is replaced, and the message boxes.
    void dialogs_wear_the_current_look_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("dialog");
        // Two looks times seven dialogs give 14 rows, named for example "dark, replace". A plain C
        // string streamed into a row is stored as a QString, which is why it fits the "dialog"
        // column.
        for (bool dark : {true, false}) {
            for (const char *dialog :
                 {"open", "save", "replace", "information", "warning", "error", "save changes"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", dialog) << dark << dialog;
        }
    }

    void dialogs_wear_the_current_look()
    {
        QFETCH(bool, dark);
        QFETCH(QString, dialog);
        // The editor starts in the dark look, so only the light rows have to switch.
        if (!dark)
            app->toggle_dark_mode();
        // The existing file that the "replace" rows choose. Its content must still be "keep" at
        // the end, as the question about replacing it is refused.
        QVERIFY(write_file(path("taken.txt"), "keep"));
        QStringList shown; // class name, then the window, text and field colours of each
        bool chose_taken = false;
        // Called for a dialog that is showing, possibly several times for the same one; `first`
        // marks the first call. The colours are recorded only then, so each dialog adds exactly
        // four strings to `shown`.
        const auto on_modal = [&](QWidget *modal, bool first) {
            if (first) {
                const QPalette p = modal->palette();
                shown << QString::fromLatin1(modal->metaObject()->className())
                      << p.color(QPalette::Window).name() << p.color(QPalette::WindowText).name()
                      << p.color(QPalette::Base).name();
            }
            auto *file_dialog = qobject_cast<QFileDialog *>(modal);
            // Four strings mean that only the file dialog has been seen so far. Once the question
            // is recorded there are eight, so a later call for the file dialog goes to the other
            // branch and closes it. A message box is no QFileDialog and takes that branch at once.
            if (file_dialog && dialog == QLatin1String("replace") && shown.size() == 4) {
                // Choosing the existing file asks first; that question is answered "No". The
                // file is chosen once, and the dialog left alone until the question shows.
                if (!chose_taken) {
                    // Set before the dialog is accepted, because further calls for the same dialog
                    // can come in before the question shows, and they must not choose the file
                    // again.
                    chose_taken = true;
                    file_dialog->selectFile(path("taken.txt"));
                    // selectFile() leaves the name field alone once it has the focus, which
                    // a loaded machine gives it before the first tick.
                    if (auto *name = file_dialog->findChild<QLineEdit *>(
                            QStringLiteral("fileNameEdit")))
                        name->setText(path("taken.txt"));
                    // QFileDialog declares its accept() as protected, while the one in QDialog is
                    // public, so the call goes through a QDialog pointer. It is put off with a
                    // timer because accepting opens the question and waits for it; called
                    // directly, it would not return here until the question was answered. With the
                    // dialog as the timer's context, the call is dropped if the dialog is gone by
                    // then.
                    QDialog *chooser = file_dialog;
                    QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
                }
            } else {
                // Rejecting cancels a file dialog, answers "No" to the question about replacing
                // and closes a plain message box, so no row ends with a chosen file.
                static_cast<QDialog *>(modal)->reject();
            }
        };
        QString chosen;
        // The starting values are the ones a refused dialog gives, so the common checks below also
        // hold for the rows that never set them.
        auto save_changes = quillet::SaveChoice::cancel;
        // The second function opens one dialog and waits in it, while the first is called to close
        // it. The last branch serves both "save" and "replace", which differ only in what on_modal
        // does with the dialog.
        const bool answered = with_real_dialogs(on_modal, [&] {
            if (dialog == QLatin1String("open"))
                chosen = quillet::dialogs().open_file_name(app.get());
            else if (dialog == QLatin1String("information"))
                quillet::dialogs().information(app.get(), QStringLiteral("Quillet"),
                                               QStringLiteral("i"));
            else if (dialog == QLatin1String("warning"))
                quillet::dialogs().warning(app.get(), QStringLiteral("Quillet"),
                                           QStringLiteral("w"));
            else if (dialog == QLatin1String("error"))
                quillet::dialogs().error(app.get(), QStringLiteral("Quillet"), QStringLiteral("e"));
            else if (dialog == QLatin1String("save changes"))
                save_changes = quillet::dialogs().ask_save_changes(
                    app.get(), QStringLiteral("Quillet"), QStringLiteral("s"));
            else
                chosen = quillet::dialogs().save_file_name(app.get(), QStringLiteral("txt"));
        });

        QVERIFY(answered);
        QVERIFY(chosen.isEmpty());
        QCOMPARE(save_changes, quillet::SaveChoice::cancel);
        QCOMPARE(file_bytes(path("taken.txt")), QByteArray("keep"));
        // The expected colours come from the theme itself, for the "blue" scheme in the look of
        // the row, so a change of the palette needs no change here.
        const auto &colors = quillet::theme::theme_colors(
            QStringLiteral("blue"),
            dark ? quillet::theme::Appearance::Dark : quillet::theme::Appearance::Light);
        const bool file = dialog == QLatin1String("open") || dialog == QLatin1String("save")
                          || dialog == QLatin1String("replace");
        QStringList expected;
        // The first kind is expected in every row, the second only for "replace", where the
        // question follows the file dialog. A "replace" row therefore expects eight strings and
        // any other four, so the comparison also catches a dialog too many or too few.
        for (const char *kind : {file ? "QFileDialog" : "QMessageBox", "QMessageBox"}) {
            expected << QLatin1String(kind) << colors.window_background.name()
                     << colors.label_text.name() << colors.input_background.name();
            if (dialog != QLatin1String("replace"))
                break;
        }
        QCOMPARE(shown, expected);
    }

#ifndef Q_OS_WIN
    void a_file_size_limit_cannot_kill_the_editor()
    {
        // With SIGXFSZ ignored, a write over the limit fails with an error instead.
        struct sigaction current = {};
        // With a null new action, sigaction() only reports the current one. The test of saving
        // over a size limit relies on it being "ignore": by default this signal ends the process,
        // and the whole test run with it.
        QCOMPARE(::sigaction(SIGXFSZ, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_IGN);
    }
#endif

    void new_empties_and_forgets_the_path()
    {
        QVERIFY(write_file(path("notes.txt"), "hello"));
        open(path("notes.txt"));
        put(" world");
        // The mark proves that New writes the status line again, as the comparison below expects a
        // full new line for the empty document.
        mark_status_stale();
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        app->new_file();
        QCOMPARE(area()->byte_length(), 0);
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt - Quillet"));
        QCOMPARE(app->status->text(), QStringLiteral("Ln 1, Col 1    Chars 0    NOWRAP"));
        // The first Open replaces an empty, unmodified document and so asks nothing about changes;
        // only New, after the typing, does.
        QCOMPARE(fake->asked, (QStringList{"open", "save changes?"}));
    }

    void open_loads_with_cursor_at_the_end()
    {
        // The CR LF counts as one character once loaded: 5 + 1 + 11 gives "Chars 17". The cursor
        // stands behind the 11 letters of the second line, hence "Ln 2, Col 12".
        QVERIFY(write_file(path("notes.txt"), "first\r\nsecond line"));
        // Unsaved text makes the question about changes come up, and the recorded order shows that
        // it comes before the file dialog.
        put("unsaved");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        open(path("notes.txt"));
        QCOMPARE(area()->utf8(), QByteArray("first\nsecond line"));
        QCOMPARE(app->filepath, path("notes.txt"));
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QCOMPARE(app->status->text(), QStringLiteral("Ln 2, Col 12    Chars 17    NOWRAP"));
        QCOMPARE(fake->asked, (QStringList{"save changes?", "open"}));
    }

    void open_cancelled_changes_nothing()
    {
        put("draft");
        mark_status_stale();
        const QString title = app->windowTitle();
        // A null name is what a cancelled file dialog returns. The user has agreed to discard the
        // changes by then, yet the draft must stay, because discarding takes effect only when
        // another file is really loaded.
        fake->open_answers.enqueue(QString());
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        app->open_file();
        QCOMPARE(area()->utf8(), QByteArray("draft"));
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), title);
        QVERIFY(status_is_stale());
    }

    void undo_after_open_restores_the_previous_text()
    {
        QVERIFY(write_file(path("notes.txt"), "loaded"));
        put("before");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        open(path("notes.txt"));
        // Opening over existing text takes two steps to undo: the first takes out the loaded text
        // and leaves the document empty, the second brings back what it replaced.
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray());
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray("before"));
        // The character count is checked separately from the text, as it has to follow an undo
        // too.
        QCOMPARE(area()->char_count(), 6);
    }

    // A file that is not valid UTF-8 and has no mark: the question and what each answer
    // reads; a marked or valid file is read without one, and only a damaged UTF-16 file gets
    // the warning. The status line names what is not plain UTF-8.
    void open_asks_how_to_read_a_file_that_is_not_utf8_data()
    {
        // One row for each way of reading. Byte strings that contain NUL are given with their
        // length, since they would otherwise end at the first NUL. Some literals are split in two,
        // because a hex escape takes in all hex digits that follow it, and a letter such as "a"
        // would become part of the number.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("answer"); // empty: no question
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("encoding"); // the status line's last field; empty: none
        QTest::addColumn<QString>("warning");  // empty: none
        const QString fffd(QChar(0xFFFD));
        // 0xE9 would start a three-byte character in UTF-8. As the file ends right there, the
        // error shows only when the input is finished, not while a piece is being read.
        QTest::newRow("Latin-1 byte at the very end, Windows-1252")
            << QByteArray("caf\xE9") << "Read as Windows-1252" << QByteArray("caf\xC3\xA9")
            << "Windows-1252" << QString();
        // Once the file is read as Windows-1252, the part that was valid UTF-8 is read anew as
        // well: the two bytes of one letter become two characters, C3 83 and C2 A9, and the 0x80
        // becomes the euro sign, E2 82 AC.
        QTest::newRow("Windows-1252 after valid UTF-8 in the same piece")
            << QByteArray("\xC3\xA9 \x80") << "Read as Windows-1252"
            << QByteArray("\xC3\x83\xC2\xA9 \xE2\x82\xAC") << "Windows-1252" << QString();
        // Past the first pieces read, which were handed over as UTF-8 already.
        const QByteArray ascii(3 * 1024 * 1024, 'a');
        QTest::newRow("Windows-1252 after UTF-8 pieces back")
            << QByteArray("\xC3\xA9") + ascii + "\xE9!" << "Read as Windows-1252"
            << QByteArray("\xC3\x83\xC2\xA9") + ascii + "\xC3\xA9!" << "Windows-1252" << QString();
        // 0xA4 is the euro sign in ISO-8859-15 but the general currency sign in Windows-1252, so
        // this row tells the two answers apart.
        QTest::newRow("ISO-8859-15") << QByteArray("5 \xA4") << "Read as ISO-8859-15"
                                     << QByteArray("5 \xE2\x82\xAC") << "ISO-8859-15"
                                     << QString();
        // The single 0xFF and the cut-off pair E2 82 each become one U+FFFD. No warning follows,
        // although characters were replaced, because the user has just chosen this in the
        // question.
        QTest::newRow("kept as UTF-8: the question was the warning")
            << QByteArray("\xFFok\xE2\x82") << "Read as UTF-8"
            << QByteArray("\xEF\xBF\xBDok\xEF\xBF\xBD") << QString() << QString();
        // The mark stays in the text as its first character and is named in the status line. NUL
        // is kept, and the lone CR is turned into a line feed.
        QTest::newRow("BOM, NUL and a lone CR are text")
            << QByteArray("\xEF\xBB\xBF" "a\0b\rc", 8) << QString()
            << QByteArray("\xEF\xBB\xBF" "a\0b\nc", 8) << "UTF-8 with BOM" << QString();
        // The character itself is valid UTF-8, so finding it in the text must not be taken as a
        // sign of damage.
        QTest::newRow("U+FFFD already in the file") << QByteArray("a\xEF\xBF\xBD") << QString()
                                                    << QByteArray("a\xEF\xBF\xBD") << QString()
                                                    << QString();
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE" "a\0\xE9\0", 6) << QString()
                                   << QByteArray("a\xC3\xA9") << "UTF-16 LE" << QString();
        // After the mark come D8 00, half of a surrogate pair without its partner, then 00 61, the
        // letter "a", and a single 00 left over. The first and the last each become U+FFFD, which
        // makes the 2 characters in the warning.
        QTest::newRow("UTF-16 BE, odd length and an unpaired surrogate")
            << QByteArray("\xFE\xFF\xD8\x00\x00" "a\x00", 7) << QString()
            << QByteArray("\xEF\xBF\xBD" "a\xEF\xBF\xBD") << "UTF-16 BE"
            << QStringLiteral("notes.txt is not valid UTF-16: 2 characters could not be read "
                              "and are shown as %1. Saving it writes %1 in their place.")
                   .arg(fffd);
    }

    void open_asks_how_to_read_a_file_that_is_not_utf8()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, answer);
        QFETCH(QByteArray, text);
        QFETCH(QString, encoding);
        QFETCH(QString, warning);
        QVERIFY(write_file(path("notes.txt"), raw));
        if (!answer.isEmpty())
            fake->question_answers.enqueue(answer);
        open(path("notes.txt"));
        QCOMPARE(area()->utf8(), text);
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QVERIFY(!app->_modified_since_save);
        const QString status = app->status->text();
        // Plain UTF-8 adds no field, so the line ends with "NOWRAP"; any other encoding follows
        // after four spaces.
        QVERIFY2(status.endsWith(encoding.isEmpty() ? QStringLiteral("NOWRAP")
                                                    : QStringLiteral("NOWRAP    ") + encoding),
                 qPrintable(status));
        // The expected records are built in the order in which they must come: the file dialog,
        // then the question, then the warning. The rows have one of the last two at most.
        QStringList asked{QStringLiteral("open")};
        if (!answer.isEmpty()) {
            asked << QStringLiteral(
                "question:Read as Windows-1252/Read as ISO-8859-15/Read as UTF-8/Cancel");
        }
        if (!warning.isEmpty())
            asked << QStringLiteral("warning");
        QCOMPARE(fake->asked, asked);
        if (!answer.isEmpty())
            QVERIFY(fake->messages.constFirst().startsWith(QStringLiteral(
                "Quillet|notes.txt is not valid UTF-8. It is probably in an older encoding")));
        if (!warning.isEmpty())
            QCOMPARE(fake->messages.constLast(), QStringLiteral("Quillet|") + warning);
        // The Open is one step to undo, however often its text was begun again.
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray());
    }

    // Cancel (Escape) in the question leaves everything as it was, the undo history included.
    void cancelled_encoding_question_changes_nothing()
    {
        // The bad byte comes after three million good ones, so the Open is far into the file when
        // it has to ask. Cancel must then leave no trace of what was read before.
        QVERIFY(write_file(path("latin.txt"), QByteArray(3000000, 'a') + "\xE9"));
        put("keep me");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        fake->question_answers.enqueue(QStringLiteral("Cancel"));
        open(path("latin.txt"));
        QCOMPARE(area()->utf8(), QByteArray("keep me"));
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt* - Quillet"));
        // One undo has to be enough to take out the typed text. If the Open had left steps of its
        // own, another text would show here.
        app->undo();
        QCOMPARE(area()->utf8(), QByteArray());
    }

    // A character that the file's encoding has no byte for: Save asks before it writes a byte.
    void save_asks_before_writing_what_the_encoding_cannot_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("save as UTF-8") << "Save as UTF-8";
        QTest::newRow("cancel") << "Cancel";
    }

    void save_asks_before_writing_what_the_encoding_cannot()
    {
        QFETCH(QString, answer);
        const QByteArray original("caf\xE9\n");
        QVERIFY(write_file(path("note.txt"), original));
        fake->question_answers.enqueue(QStringLiteral("Read as Windows-1252"));
        open(path("note.txt"));
        put("\xE2\x82\xAC \xF0\x9F\x98\x80"); // the euro sign has a byte; the emoji has none
        fake->question_answers.enqueue(answer);
        app->save_file();
        QCOMPARE(fake->asked.last(), QStringLiteral("question:Save as UTF-8/Cancel"));
        // The euro sign comes first in the typed text but can be stored as 0x80, so the message
        // must name the emoji as the first character that does not fit.
        QCOMPARE(fake->messages.last(),
                 QStringLiteral("Quillet|note.txt is in Windows-1252, which cannot store every "
                                "character of the text: the first is \u201C\U0001F600\u201D "
                                "(U+1F600), on line 2. Save it as UTF-8 instead? The file then "
                                "stays in UTF-8."));
        // Cancel keeps the file byte for byte and also the document's encoding, so that the next
        // save still aims at Windows-1252.
        if (answer == QLatin1String("Cancel")) {
            QCOMPARE(file_bytes(path("note.txt")), original);
            QVERIFY(app->_modified_since_save);
            QCOMPARE(app->file_encoding, quillet::TextEncoding::windows1252);
            return;
        }
        // The whole text is written in the new encoding, not just what was typed: the old 0xE9 is
        // now C3 A9.
        QCOMPARE(file_bytes(path("note.txt")),
                 as_saved("caf\xC3\xA9\n\xE2\x82\xAC \xF0\x9F\x98\x80"));
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->file_encoding, quillet::TextEncoding::utf8);
        QVERIFY(app->status->text().endsWith(QStringLiteral("NOWRAP")));
        // From now on the document is UTF-8: the next save asks nothing.
        put("!");
        const qsizetype asked = fake->asked.size();
        app->save_file();
        QCOMPARE(fake->asked.size(), asked);
    }

    void failed_open_changes_nothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        // The reason is the system's own wording, which differs between platforms, so
        // system_words() supplies the text to look for.
        QTest::newRow("vanished file")
            << "missing.txt"
            << system_words("No such file or directory",
                            WINDOWS_FILE_NOT_FOUND);
        QTest::newRow("directory") << "folder" << "directory";
#ifndef Q_OS_WIN
        // Opening a named pipe for reading normally waits until somebody writes to it. Nobody does
        // here, so an Open that did not refuse the pipe could hang the test.
        QTest::newRow("named pipe") << "pipe" << "pipe";
#endif
    }

    void failed_open_changes_nothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        // The folder and the pipe are made in each row, whichever of them is the target.
        // "missing.txt" is never created.
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
#endif
        put("keep me");
        const QString title = app->windowTitle();
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        open(dir->filePath(target));
        QCOMPARE(area()->utf8(), QByteArray("keep me"));
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), title);
        // Only the last record is compared, since the question about changes and the file dialog
        // come before the error.
        QCOMPARE(fake->asked.last(), QStringLiteral("error"));
        const QString message = fake->messages.constLast();
        // The message must name the file without its folder. The reason is looked for without
        // regard to case, as its wording comes partly from the system.
        QVERIFY2(message.contains(QStringLiteral("Could not open ") + target), qPrintable(message));
        QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    }

    // Another program changes the file while it is read, after the first piece of the first
    // read only or of the read again too.
    void file_changing_while_read_data()
    {
        // The rows differ in what happens to the file and in whether the second read is disturbed
        // too. An empty message means that the Open ends without an error or a warning.
        QTest::addColumn<FileChange>("change");
        QTest::addColumn<bool>("every_read");
        QTest::addColumn<QString>("message");  // the error or warning shown, if any
        QTest::newRow("rewritten once: the read again opens")
            << FileChange::rewrite << false << QString();
        QTest::newRow("still changing when read again: refused")
            << FileChange::rewrite << true
            << QStringLiteral("notes.txt changed while it was being read; try again when it "
                              "is finished");
        QTest::newRow("grown: opens as it was, and says so")
            << FileChange::append << false
            << QStringLiteral("notes.txt grew while it was being read: it is shown as it was "
                              "when reading began, without what was added since.");
    }

    void file_changing_while_read()
    {
        QFETCH(FileChange, change);
        QFETCH(bool, every_read);
        QFETCH(QString, message);
        // A document with a file and unsaved typing gives the refused Open something to leave
        // alone: text, path, flag and title are all compared afterwards.
        QVERIFY(write_file(path("first.txt"), "first text"));
        open(path("first.txt"));
        put(" and more");
        const QString title = app->windowTitle();
        const QString notes = path("notes.txt");
        // Two full chunks and 1000 bytes more, so that much of the file is still to be read when
        // it is changed after the first piece.
        const QByteArray original = pattern(2 * quillet::READ_CHUNK_BYTES + 1000);
        QVERIFY(write_file(notes, original));
        bool changed = true;
        // Starts at -1 so that attempt 0 counts as new.
        int last_attempt = -1;
        // The hook is called after each piece, but the file is changed only at the first piece of
        // an attempt: in the first attempt, and in later ones only if `every_read` is set. Once a
        // change has failed, `changed` stays false and no more are tried, and the QVERIFY after
        // the Open reports it.
        ScopedReadPieceHook hook([&](int attempt, qint64) {
            if (attempt != last_attempt && (attempt == 0 || every_read))
                changed = changed && change_file(notes, change);
            last_attempt = attempt;
        });
        answer_dont_save();
        open(notes);
        QVERIFY(changed);
        // The first Open finds an empty document and asks only for the file; the second finds the
        // typing and asks about it before its dialog.
        const QStringList asked_before{"open", "save changes?", "open"};
        if (every_read) {
            QCOMPARE(area()->utf8(), QByteArray("first text and more"));
            QCOMPARE(app->filepath, path("first.txt"));
            QVERIFY(app->_modified_since_save);
            QCOMPARE(app->windowTitle(), title);
            QCOMPARE(fake->asked, asked_before + QStringList{"error"});
            QCOMPARE(fake->messages.constLast(), QStringLiteral("Quillet|") + message);
            return;
        }
        // After a rewrite, the text must be the upper-case version throughout, so no piece of the
        // first read may be left in it. After an append, it must be exactly the original, without
        // the added part.
        QVERIFY(area()->utf8() == (change == FileChange::rewrite ? original.toUpper() : original));
        QCOMPARE(app->filepath, notes);
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        if (message.isEmpty()) {
            QCOMPARE(fake->asked, asked_before);
        } else {
            QCOMPARE(fake->asked, asked_before + QStringList{"warning"});
            QCOMPARE(fake->messages.constLast(), QStringLiteral("Quillet|") + message);
        }
    }

    void open_without_the_memory_for_the_text_changes_nothing_data()
    {
        QTest::addColumn<QString>("before");
        // After the failed Open: each Undo or Redo, with the text it must leave.
        QTest::addColumn<QStringList>("history");
        // An entry is split at its colon: "redo:draft" means that Redo must leave "draft", and
        // "undo:" that Undo must leave an empty text. The texts therefore must not contain a colon
        // themselves.
        QTest::newRow("typed text") << "type" << QStringList{"undo:", "redo:draft"};
        // The failed Open must keep the redo step alive: Redo first brings back ", more", and two
        // undos then go back to the empty document.
        QTest::newRow("an undone edit still to redo")
            << "undone" << QStringList{"redo:draft, more", "undo:draft", "undo:"};
        // Opening took two steps, so two undos lead through the empty text back to the draft, and
        // two redos return to the loaded file.
        QTest::newRow("an opened file, unchanged")
            << "opened" << QStringList{"undo:", "undo:draft", "redo:", "redo:caf\u00e9 \U0001F600"};
        QTest::newRow("nothing yet") << "nothing" << QStringList{"undo:"};
    }

    // The text area finds that it lacks the memory before it touches anything, as a system
    // that refuses the allocation would make it.
    void open_without_the_memory_for_the_text_changes_nothing()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, history);
        // Ten bytes but six characters, so a character count that was taken from the byte count
        // would be noticed.
        const QByteArray loaded = "caf\xC3\xA9 \xF0\x9F\x98\x80";
        QVERIFY(write_file(path("notes.txt"), loaded));
        QVERIFY(write_file(path("large.txt"), QByteArray(3 * 1000 * 1000, 'x') + "\nend"));
        if (before != QLatin1String("nothing"))
            put("draft");
        if (before == QLatin1String("undone")) {
            // Without the break, both insertions could join into one step, and the undo below
            // would take out "draft" as well.
            area()->break_undo_step();
            put(", more");
            app->undo();
        } else if (before == QLatin1String("opened")) {
            answer_dont_save();
            open(path("notes.txt"));
        }
        // The anchor is at 2 and the caret at 1, a selection made backwards, so the later checks
        // also notice if the two ends were swapped or joined.
        sci(SCI_SETSEL, 2, 1);
        mark_status_stale();
        // All of the state is noted before the attempt: text, count, title, path, flag, undo and
        // redo, caret and anchor. The failed Open has to leave each of them as it is.
        const QByteArray text = area()->utf8();
        const qint64 chars = area()->char_count();
        const QString title = app->windowTitle();
        const QString filepath = app->filepath;
        const bool modified = app->_modified_since_save;
        const bool could_undo = area()->can_undo();
        const bool could_redo = sci(SCI_CANREDO) != 0;
        const sptr_t caret = sci(SCI_GETCURRENTPOS);
        const sptr_t anchor = sci(SCI_GETANCHOR);

        QList<qint64> asked;
        // Refuses whatever amount is asked for and notes it, so the test needs no real shortage of
        // memory.
        area()->set_memory_check([&asked](qint64 bytes) {
            asked << bytes;
            return false;
        });
        QSignalSpy changes(area(), &TextArea::content_changed);
        answer_dont_save();
        fake->asked.clear();
        open(path("large.txt"));

        // The question about changes is expected only if the document was modified at this point;
        // an unchanged file is replaced without it.
        QStringList asked_for{"open", "error"};
        if (modified)
            asked_for.prepend("save changes?");
        QCOMPARE(fake->asked, asked_for);
        QCOMPARE(fake->messages.constLast(),
                 QStringLiteral("Quillet|Could not open large.txt: Not enough memory to hold "
                                "the text"));
        // Asked once, for at least the text twice over and the text it would replace.
        QCOMPARE(asked.size(), 1);
        // large.txt has 3,000,004 bytes. With "draft" as the old text, the amount has to be at
        // least 2 * 3,000,004 + 5 = 6,000,013 bytes.
        QVERIFY(asked.constFirst() >= 2 * (3 * 1000 * 1000 + 4) + text.size());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(area()->utf8(), text);
        QCOMPARE(area()->char_count(), chars);
        // The count is compared with the number of code points, not with the length of the
        // QString, which counts the emoji as two units.
        QCOMPARE(area()->char_count(), qint64(QString::fromUtf8(text).toUcs4().size()));
        QVERIFY(status_is_stale());
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(app->filepath, filepath);
        QCOMPARE(app->_modified_since_save, modified);
        QCOMPARE(sci(SCI_GETCURRENTPOS), caret);
        QCOMPARE(sci(SCI_GETANCHOR), anchor);
        QCOMPARE(area()->can_undo(), could_undo);
        QCOMPARE(sci(SCI_CANREDO) != 0, could_redo);
        for (const QString &step : history) {
            const QStringList parts = step.split(u':');
            if (parts[0] == QLatin1String("undo"))
                app->undo();
            else
                app->redo();
            QCOMPARE(QString::fromUtf8(area()->utf8()), parts[1]);
            QCOMPARE(area()->char_count(), qint64(parts[1].toUcs4().size()));
        }
        // The undo steps above were all there were: the failed Open added none.
        if (history.constLast().startsWith(QLatin1String("undo")))
            QVERIFY(!area()->can_undo());

        // Given the memory, the same Open goes through.
        area()->set_memory_check({});
        // An answer is queued whatever the history has left behind, because the document may count
        // as modified at this point or not.
        answer_dont_save();
        open(path("large.txt"));
        QCOMPARE(area()->byte_length(), 3 * 1000 * 1000 + 4);
        QCOMPARE(area()->char_count(), 3 * 1000 * 1000 + 4);
        QCOMPARE(app->filepath, path("large.txt"));
    }

    void save_untitled_asks_and_cancel_keeps_it_untitled()
    {
        put("text");
        // A null name cancels the save dialog. The document has no path, so Save has to go through
        // that dialog, and it must ask for nothing else.
        fake->save_answers.enqueue(QString());
        app->save_file();
        QCOMPARE(fake->asked, QStringList{QStringLiteral("save:txt")});
        QVERIFY(app->filepath.isEmpty());
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("Untitled.txt* - Quillet"));
    }

    void save_as_writes_and_later_saves_need_no_dialog()
    {
        put("line one\nline two\n");
        mark_status_stale();
        fake->save_answers.enqueue(path("notes.txt"));
        app->save_file_as();
        QCOMPARE(file_bytes(path("notes.txt")), as_saved("line one\nline two\n"));
        QCOMPARE(app->filepath, path("notes.txt"));
        QVERIFY(!app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QVERIFY(status_is_stale());

        put("three");
        mark_status_stale();
        app->save_file();
        // Still the one record from Save As: the second save knows the path and opens no dialog.
        QCOMPARE(fake->asked.size(), 1);
        QCOMPARE(file_bytes(path("notes.txt")), as_saved("line one\nline two\nthree"));
        QCOMPARE(app->windowTitle(), QStringLiteral("notes.txt - Quillet"));
        QVERIFY(status_is_stale());
    }

    void save_after_open_writes_back_in_place()
    {
        QVERIFY(write_file(path("a.txt"), "old"));
        open(path("a.txt"));
        put(" and new");
        app->save_file();
        // The text has no line end, so the expected bytes are the same on each platform and need
        // no as_saved().
        QCOMPARE(file_bytes(path("a.txt")), QByteArray("old and new"));
        QCOMPARE(fake->asked, QStringList{QStringLiteral("open")});
    }

    // What goes in is looked at as it goes in, which spares Save the look through the whole
    // text; Save finds the character all the same where that was missed.
    void save_finds_what_the_encoding_cannot_however_it_came_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed, then undone: nothing to ask") << "undone";
        QTest::newRow("brought back by undoing the Open") << "undo open";
        QTest::newRow("not seen going in") << "unseen";
    }

    void save_finds_what_the_encoding_cannot_however_it_came()
    {
        QFETCH(QString, how);
        const QByteArray original("caf\xE9");
        QVERIFY(write_file(path("note.txt"), original));
        // In this row the emoji is typed before the file is open, so it is already in the undo
        // history when the encoding becomes Windows-1252.
        if (how == QLatin1String("undo open"))
            put("\xF0\x9F\x98\x80");
        fake->save_changes_answers.enqueue(quillet::SaveChoice::discard);
        fake->question_answers.enqueue(QStringLiteral("Read as Windows-1252"));
        open(path("note.txt"));
        // The text fits the encoding again after the undo. The last record must still be the
        // question from the Open, which shows that Save asked nothing.
        if (how == QLatin1String("undone")) {
            put("\xF0\x9F\x98\x80");
            app->undo();
            app->save_file();
            QCOMPARE(fake->asked.constLast(), QStringLiteral("question:Read as Windows-1252/"
                                                             "Read as ISO-8859-15/Read as UTF-8/"
                                                             "Cancel"));
            QVERIFY(!app->_modified_since_save);
            QCOMPARE(file_bytes(path("note.txt")), original);
            return;
        }
        if (how == QLatin1String("undo open")) {
            // Two undos bring back the text from before the Open, but the document still belongs
            // to note.txt and its encoding. Nothing is typed on this way, and Save has to notice
            // the emoji all the same.
            app->undo();
            app->undo();
            QCOMPARE(area()->utf8(), QByteArray("\xF0\x9F\x98\x80"));
        } else {
            put("\xF0\x9F\x98\x80");
            // Takes back the note that the typing made, as if the character had not been seen
            // going in.
            app->_text_may_not_fit_encoding = false;
        }
        fake->question_answers.enqueue(QStringLiteral("Cancel"));
        app->save_file();
        QCOMPARE(fake->asked.constLast(), QStringLiteral("question:Save as UTF-8/Cancel"));
        QVERIFY(fake->messages.constLast().contains(QStringLiteral("on line 1.")));
        QCOMPARE(file_bytes(path("note.txt")), original);
        QVERIFY(app->_modified_since_save);
        // No other file may be in the folder, so a cancelled save leaves no temporary file behind.
        QCOMPARE(entries(dir->path()), QStringList{QStringLiteral("note.txt")});
    }

    void round_trip_of_file_format_data()
    {
        QTest::addColumn<QByteArray>("on_disk");
        QTest::addColumn<QByteArray>("saved");  // with LF, which Windows writes as CR LF
        QTest::addColumn<QString>("answer");    // to the question how to read it; empty: none
        QTest::addColumn<QByteArray>("typed");  // UTF-8, added at the end before the save
        QTest::addColumn<int>("unit");          // UTF-16: 2, little endian; -2, big endian
        // The defaults cover the plain rows: no question, nothing typed, and `unit` 0 for the
        // encodings that work byte by byte.
        const auto row = [](const char *name, const QByteArray &on_disk, const QByteArray &saved,
                            const QString &answer = QString(),
                            const QByteArray &typed = QByteArray(), int unit = 0) {
            QTest::newRow(name) << on_disk << saved << answer << typed << unit;
        };
        row("empty file", QByteArray(), QByteArray());
        row("CR LF becomes native", QByteArray("a\r\nb\r\n"), QByteArray("a\nb\n"));
        row("lone CR becomes native", QByteArray("a\rb"), QByteArray("a\nb"));
        row("LF becomes native", QByteArray("a\nb\n\n"), QByteArray("a\nb\n\n"));
        row("no final line end", QByteArray("a\nb"), QByteArray("a\nb"));
        row("BOM kept", QByteArray("\xEF\xBB\xBFx"), QByteArray("\xEF\xBB\xBFx"));
        row("NUL kept", QByteArray("a\0b\0", 4), QByteArray("a\0b\0", 4));
        // E2 82 is cut off by the "A" and gives one U+FFFD, the 0xFF gives another. Each is
        // written back as its three bytes EF BF BD, so the damaged bytes do not return.
        row("malformed bytes become U+FFFD, read as UTF-8", QByteArray("\xE2\x82" "A\xFF"),
            QByteArray("\xEF\xBF\xBD" "A\xEF\xBF\xBD"), "Read as UTF-8");
        // A no-break space, the line and paragraph separators U+2028 and U+2029, and an emoji. The
        // separators in particular must not be turned into line ends.
        row("special characters written as they stand",
            QByteArray("\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80"),
            QByteArray("\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80"));
        // Each encoding, edited: what the user did not change keeps its bytes.
        row("pure ASCII, edited", QByteArray("abc"), QByteArray("abcd"), QString(),
            QByteArray("d"));
        row("UTF-8, edited", QByteArray("caf\xC3\xA9"), QByteArray("caf\xC3\xA9!"), QString(),
            QByteArray("!"));
        row("UTF-8 with BOM, edited", QByteArray("\xEF\xBB\xBFx"), QByteArray("\xEF\xBB\xBFxy"),
            QString(), QByteArray("y"));
        QByteArray upper_half;
        // The counter is an int because a char could not get past 0xFF and the loop would not end.
        // The 128 bytes include the five to which Windows-1252 assigns no character, such as 0x81;
        // these too have to come back unchanged.
        for (int byte = 0x80; byte <= 0xFF; ++byte)
            upper_half += char(byte);
        row("Windows-1252, every byte from 0x80, edited", upper_half, upper_half + "\xE9\x80",
            "Read as Windows-1252", QByteArray("\xC3\xA9\xE2\x82\xAC"));
        row("Windows-1252 with CR LF", QByteArray("na\xEFve\r\nend"), QByteArray("na\xEFve\nend"),
            "Read as Windows-1252", QByteArray());
        row("ISO-8859-15, edited", QByteArray("\xA4\xBD"), QByteArray("\xA4\xBD\xA4"),
            "Read as ISO-8859-15", QByteArray("\xE2\x82\xAC"));
        // The bytes 3D D8 00 DE are the pair D83D DE00, which is U+1F600. The typed letter adds E9
        // 00, so 8 bytes grow to 10.
        row("UTF-16 LE with an emoji, edited", QByteArray("\xFF\xFE" "a\0\x3D\xD8\x00\xDE", 8),
            QByteArray("\xFF\xFE" "a\0\x3D\xD8\x00\xDE\xE9\0", 10), QString(),
            QByteArray("\xC3\xA9"), 2);
        // The CR unit, 00 0D, goes, and the typed emoji adds the pair D8 3D DE 00: 10 bytes less 2
        // plus 4 make 12.
        row("UTF-16 BE with CR LF, edited", QByteArray("\xFE\xFF\0a\0\r\0\n\0b", 10),
            QByteArray("\xFE\xFF\0a\0\n\0b\xD8\x3D\xDE\x00", 12), QString(),
            QByteArray("\xF0\x9F\x98\x80"), -2);
        // The last byte has no partner. It becomes U+FFFD, written as FD FF in this byte order, so
        // the saved file has an even length.
        row("UTF-16 LE, odd length", QByteArray("\xFF\xFE" "a\0b", 5),
            QByteArray("\xFF\xFE" "a\0\xFD\xFF", 6), QString(), QByteArray(), 2);
        row("UTF-16 LE, unpaired surrogate", QByteArray("\xFF\xFE\x00\xD8" "a\0", 6),
            QByteArray("\xFF\xFE\xFD\xFF" "a\0", 6), QString(), QByteArray(), 2);
        // The text is empty here, so the encoding and its mark have to be remembered apart from
        // the text.
        row("UTF-16 LE, only the mark", QByteArray("\xFF\xFE"), QByteArray("\xFF\xFE"), QString(),
            QByteArray(), 2);
    }

    void round_trip_of_file_format()
    {
        QFETCH(QByteArray, on_disk);
        QFETCH(QByteArray, saved);
        QFETCH(QString, answer);
        QFETCH(QByteArray, typed);
        QFETCH(int, unit);
        QVERIFY(write_file(path("in.txt"), on_disk));
        if (!answer.isEmpty())
            fake->question_answers.enqueue(answer);
        open(path("in.txt"));
        put(typed);
        // Saving under a new name shows that the encoding goes along with the document and not
        // with the old file.
        fake->save_answers.enqueue(path("out.txt"));
        app->save_file_as();
        QCOMPARE(fake->asked.constLast(), QStringLiteral("save:txt")); // no question after it
        // as_saved() is for text with one byte to a line end. In UTF-16 a line feed takes two
        // bytes, so on Windows the pair is replaced as a whole: 0A 00 becomes 0D 00 0A 00 in
        // little endian, and 00 0A becomes 00 0D 00 0A in big endian.
        if (unit == 0) {
            saved = as_saved(saved);
        } else {
#ifdef Q_OS_WIN
            const QByteArray lf = unit > 0 ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2);
            saved.replace(lf, unit > 0 ? QByteArray("\r\0\n\0", 4) : QByteArray("\0\r\0\n", 4));
#endif
        }
        QCOMPARE(file_bytes(path("out.txt")), saved);
    }

#ifndef Q_OS_WIN
    void save_over_a_file_size_limit_fails_safely()
    {
        // The old file has 1000 bytes and fits under the limit of 8 KiB set below, while the 200
        // KiB of typed text does not. Only writing the new content can fail.
        const QByteArray original(1000, 'o');
        QVERIFY(write_file(path("big.txt"), original));
        open(path("big.txt"));
        put(QByteArray(200 * 1024, 'n'));

        // Lower only the soft limit, so the test can raise it again afterwards.
        struct rlimit saved = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit lowered = saved;
        lowered.rlim_cur = 8 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        // The limit holds for the whole process, so it is raised again directly after the save,
        // before any check that could end the test early and leave it in force for later ones.
        app->save_file();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);

        QCOMPARE(file_bytes(path("big.txt")), original);
        // Hidden files are listed too, so a temporary file left over from the failed save would be
        // found whatever its name.
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("big.txt")});
        QVERIFY(app->_modified_since_save);
        QCOMPARE(app->windowTitle(), QStringLiteral("big.txt* - Quillet"));
        QCOMPARE(fake->asked.last(), QStringLiteral("error"));
        QVERIFY2(fake->messages.constLast().contains(QStringLiteral("Could not save big.txt: ")),
                 qPrintable(fake->messages.constLast()));
    }
#endif

    void failed_save_as_keeps_the_previous_path_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("untitled document") << false;
        QTest::newRow("document with a file") << true;
    }

    void failed_save_as_keeps_the_previous_path()
    {
        QFETCH(bool, named);
        // A path that goes through a regular file as if it were a folder cannot be created, so the
        // save below fails on any platform and for any user.
        QVERIFY(write_file(path("blocker"), "a regular file, not a folder"));
        const QString previous = named ? path("notes.txt") : QString();
        if (named) {
            QVERIFY(write_file(previous, "old"));
            open(previous);
        }
        put("precious");
        const QString title = app->windowTitle();
        fake->save_answers.enqueue(path("blocker") + QStringLiteral("/notes.txt"));
        app->save_file_as();
        QVERIFY(app->_modified_since_save);
        // The title and the next Save agree on where the document lives.
        QCOMPARE(app->windowTitle(), title);
        QCOMPARE(app->filepath, previous);
        QCOMPARE(fake->asked.last(), QStringLiteral("error"));
        QVERIFY2(fake->messages.constLast().contains(QStringLiteral("Could not save notes.txt: ")),
                 qPrintable(fake->messages.constLast()));
        QCOMPARE(file_bytes(path("blocker")), QByteArray("a regular file, not a folder"));

        // Without a path, the next Save opens the dialog again, and this null name cancels it.
        if (!named)
            fake->save_answers.enqueue(QString());
        app->save_file();
        QCOMPARE(fake->asked.count(QStringLiteral("error")), 1);
        // The named document needs the dialog once, for the failed Save As; its later Save goes
        // straight to notes.txt. The untitled one needs it both times.
        QCOMPARE(fake->asked.count(QStringLiteral("save:txt")), named ? 1 : 2);
        if (named) {
            QCOMPARE(file_bytes(previous), as_saved("oldprecious"));
            QVERIFY(!app->_modified_since_save);
        }
    }
    // notes.txt as another program left it at the moment of Save: what is asked, and what
    // each answer writes. The document was opened, or saved, as "old" plus typing.
    void disk_changes_at_save_data()
    {
        // The first three columns set the scene, the fourth gives the answers, and the others say
        // what must come of them. Values are streamed in the order of the columns, so a new column
        // has to be added to each row at the same place.
        QTest::addColumn<QString>("command");    // "save" or "save as"
        QTest::addColumn<QString>("since");      // "open" or "save": the last time the editor
                                                 // read or wrote the file
        QTest::addColumn<QString>("change");     // see change_on_disk()
        QTest::addColumn<QStringList>("script"); // see queue_answers()
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("question");   // the first question's text, if any
        QTest::addColumn<QString>("notes");      // "document", "theirs" or "nothing"
        QTest::addColumn<bool>("other_written"); // other.txt holds the document
        QTest::addColumn<QString>("document");   // the file name the document has afterwards
        QTest::addColumn<bool>("saved");

        const QString changed = QLatin1String(CHANGED_ASKED);
        const QString deleted = QLatin1String(DELETED_ASKED);
        const QString save_as = QLatin1String(SAVE_ASKED);
        const QString changed_since_open = QStringLiteral(
            "notes.txt was changed by another program since it was opened. Overwrite it, or "
            "save your text under another name?");
        const QString changed_since_save = QStringLiteral(
            "notes.txt was changed by another program since it was last saved. Overwrite it, "
            "or save your text under another name?");
        const QString deleted_since_open = QStringLiteral(
            "notes.txt was deleted by another program since it was opened. Save it again?");
        const QString deleted_since_save = QStringLiteral(
            "notes.txt was deleted by another program since it was last saved. Save it again?");
        const QString notes = QStringLiteral("notes.txt");
        const QString other = QStringLiteral("other.txt");
        const QString no_question;

        // Fills the first three columns and returns the row, so that the caller can stream the
        // remaining seven.
        const auto row = [](const char *name, const char *command, const char *since,
                            const char *change) -> QTestData & {
            return QTest::newRow(name) << QString::fromLatin1(command)
                                       << QString::fromLatin1(since)
                                       << QString::fromLatin1(change);
        };

        row("unchanged: no question", "save", "open", "unchanged")
            << QStringList() << QStringList() << no_question << "document" << false << notes
            << true;
        row("appended, Overwrite", "save", "open", "appended")
            << QStringList{"?Overwrite"} << QStringList{changed} << changed_since_open
            << "document" << false << notes << true;
        // The other program's file stays as it is, and the document moves on to other.txt, where
        // it counts as saved. Of the two answers, the first goes to the question and the second to
        // the dialog that follows it.
        row("appended, Save As", "save", "open", "appended")
            << QStringList{"?Save As...", ">other.txt"} << QStringList{changed, save_as}
            << changed_since_open << "theirs" << true << other << true;
        // A cancelled dialog ends the whole save: nothing is written, and the document keeps its
        // old name and stays modified.
        row("appended, Save As, the dialog cancelled", "save", "open", "appended")
            << QStringList{"?Save As...", ">"} << QStringList{changed, save_as}
            << changed_since_open << "theirs" << false << notes << false;
        row("appended, Cancel", "save", "open", "appended")
            << QStringList{"?Cancel"} << QStringList{changed} << changed_since_open << "theirs"
            << false << notes << false;
        row("replaced by a new file of the same size and time, Overwrite", "save", "open",
            "replaced")
            << QStringList{"?Overwrite"} << QStringList{changed} << changed_since_open
            << "document" << false << notes << true;
        row("replaced by a new file of the same size and time, Cancel", "save", "open",
            "replaced")
            << QStringList{"?Cancel"} << QStringList{changed} << changed_since_open << "theirs"
            << false << notes << false;
        // Without a copy of the file to compare, a new time is all a touch shows.
        row("touched with the same content, Cancel", "save", "open", "touched")
            << QStringList{"?Cancel"} << QStringList{changed} << changed_since_open << "theirs"
            << false << notes << false;
        row("touched with the same content, Overwrite", "save", "open", "touched")
            << QStringList{"?Overwrite"} << QStringList{changed} << changed_since_open
            << "document" << false << notes << true;
        row("deleted, Save puts it back", "save", "open", "deleted")
            << QStringList{"?Save"} << QStringList{deleted} << deleted_since_open << "document"
            << false << notes << true;
        // The deleted file is not created again, so reading notes.txt still has to fail, which the
        // word "nothing" stands for.
        row("deleted, Save As", "save", "open", "deleted")
            << QStringList{"?Save As...", ">other.txt"} << QStringList{deleted, save_as}
            << deleted_since_open << "nothing" << true << other << true;
        row("deleted, Cancel", "save", "open", "deleted")
            << QStringList{"?Cancel"} << QStringList{deleted} << deleted_since_open << "nothing"
            << false << notes << false;

        // From here on, the editor's own save is the last contact with the file. The file must
        // then be compared with what was written, not with what was opened, and the question
        // speaks of the last save.
        row("after a save: unchanged, no question", "save", "save", "unchanged")
            << QStringList() << QStringList() << no_question << "document" << false << notes
            << true;
        row("after a save: appended, Cancel", "save", "save", "appended")
            << QStringList{"?Cancel"} << QStringList{changed} << changed_since_save << "theirs"
            << false << notes << false;
        row("after a save: appended, Overwrite", "save", "save", "appended")
            << QStringList{"?Overwrite"} << QStringList{changed} << changed_since_save
            << "document" << false << notes << true;
        row("after a save: replaced, Cancel", "save", "save", "replaced")
            << QStringList{"?Cancel"} << QStringList{changed} << changed_since_save << "theirs"
            << false << notes << false;
        row("after a save: deleted, Save puts it back", "save", "save", "deleted")
            << QStringList{"?Save"} << QStringList{deleted} << deleted_since_save << "document"
            << false << notes << true;

        // The save dialog confirmed replacing a file, not another program's changes to the
        // document's own one; a file the document does not have open is the dialog's business.
        row("Save As to another file: no question", "save as", "open", "appended")
            << QStringList{">other.txt"} << QStringList{save_as} << no_question << "theirs"
            << true << other << true;
        row("Save As to the same name, unchanged: no question", "save as", "open", "unchanged")
            << QStringList{">notes.txt"} << QStringList{save_as} << no_question << "document"
            << false << notes << true;
        row("Save As to the same name, appended, Overwrite", "save as", "open", "appended")
            << QStringList{">notes.txt", "?Overwrite"} << QStringList{save_as, changed}
            << changed_since_open << "document" << false << notes << true;
        row("Save As to the same name, appended, Cancel", "save as", "open", "appended")
            << QStringList{">notes.txt", "?Cancel"} << QStringList{save_as, changed}
            << changed_since_open << "theirs" << false << notes << false;
        // The question leads back to the save dialog, so the dialog appears twice in the records,
        // once before the question and once after it.
        row("Save As to the same name, appended, Save As elsewhere", "save as", "open",
            "appended")
            << QStringList{">notes.txt", "?Save As...", ">other.txt"}
            << QStringList{save_as, changed, save_as} << changed_since_open << "theirs" << true
            << other << true;
        // The name picked in the dialog is free: that is the user's word to create it.
        row("Save As to the same name, deleted: no question", "save as", "open", "deleted")
            << QStringList{">notes.txt"} << QStringList{save_as} << no_question << "document"
            << false << notes << true;
#ifndef Q_OS_WIN
        // The link has another name but leads to the same file, so the editor must recognise its
        // file by more than the path.
        row("Save As to a link to the document's file, appended, Cancel", "save as", "open",
            "appended")
            << QStringList{">link.txt", "?Cancel"} << QStringList{save_as, changed}
            << changed_since_open << "theirs" << false << notes << false;
#endif
    }

    void disk_changes_at_save()
    {
        QFETCH(QString, command);
        QFETCH(QString, since);
        QFETCH(QString, change);
        QFETCH(QStringList, script);
        QFETCH(QStringList, asked);
        QFETCH(QString, question);
        QFETCH(QString, notes);
        QFETCH(bool, other_written);
        QFETCH(QString, document);
        QFETCH(bool, saved);

        const QString file = path("notes.txt");
        QVERIFY(write_file(file, "old"));
        // Set before the Open, so that the editor notes this very time. Only then does the
        // "replaced" change leave size and time as they were.
        QVERIFY(set_modified_time(file, FIXED_TIME));
#ifndef Q_OS_WIN
        QVERIFY(QFile::link(file, path("link.txt")));
#endif
        open(file);
        put(" typed");
        // A save in between makes the editor's own writing its last contact with the file. More
        // typing follows, so that the document is modified again.
        if (since == QLatin1String("save")) {
            app->save_file();
            QCOMPARE(file_bytes(file), QByteArray("old typed"));
            put(" more");
        }
        QVERIFY(change_on_disk(file, change));
        // Read after the change, so that "theirs" means the other program's version. For a deleted
        // file it is "<unreadable>".
        const QByteArray theirs = file_bytes(file);
        const QByteArray text = area()->utf8();
        scripted_save(command, script, asked, question, other_written);
        const QByteArray expected = notes == QLatin1String("document") ? as_saved(text)
                                    : notes == QLatin1String("theirs") ? theirs
                                                                      : QByteArray("<unreadable>");
        QCOMPARE(file_bytes(file), expected);
        // Comes last because it types and saves once more if the document counts as saved, which
        // would change notes.txt before it was compared.
        verify_document(document, saved);
    }

    // A file the user may not write: Save asks first, and never lifts the protection itself.
    // The superuser is asked too, as the mode's missing write bits are the owner's word.
    void read_only_file_at_save_data()
    {
        // Each expected document that counts as saved is other.txt, because no answer in this
        // table may lead to writing a protected file.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("appended");      // another program changed notes.txt before
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("other_written");
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("saved");

        const QString read_only = QLatin1String(READ_ONLY_ASKED);
        const QString save_as = QLatin1String(SAVE_ASKED);
        const QString notes_question =
            QStringLiteral("notes.txt is read-only. Save it under another name?");
        const QString locked_question =
            QStringLiteral("locked.txt is read-only. Save it under another name?");
        const QString notes = QStringLiteral("notes.txt");
        const QString other = QStringLiteral("other.txt");

        QTest::newRow("Save, Cancel")
            << "save" << false << QStringList{"?Cancel"} << QStringList{read_only}
            << notes_question << false << notes << false;
        QTest::newRow("Save, Save As to another name")
            << "save" << false << QStringList{"?Save As...", ">other.txt"}
            << QStringList{read_only, save_as} << notes_question << true << other << true;
        QTest::newRow("Save, Save As, the dialog cancelled")
            << "save" << false << QStringList{"?Save As...", ">"}
            << QStringList{read_only, save_as} << notes_question << false << notes << false;
        // Choosing the protected file again in the dialog does not get round the question: it
        // comes back, and only Cancel or another name ends the round.
        QTest::newRow("Save, Save As to the same name asks again")
            << "save" << false << QStringList{"?Save As...", ">notes.txt", "?Cancel"}
            << QStringList{read_only, save_as, read_only} << notes_question << false << notes
            << false;
        // Overwrite is not on offer, so the change on disk is not asked about.
        QTest::newRow("Save, changed on disk too: only the read-only question")
            << "save" << true << QStringList{"?Cancel"} << QStringList{read_only}
            << notes_question << false << notes << false;
        // The protection of the chosen target counts here, so the question names locked.txt and
        // not the document's own file.
        QTest::newRow("Save As onto another read-only file, Cancel")
            << "save as" << false << QStringList{">locked.txt", "?Cancel"}
            << QStringList{save_as, read_only} << locked_question << false << notes << false;
        QTest::newRow("Save As onto another read-only file, Save As elsewhere")
            << "save as" << false << QStringList{">locked.txt", "?Save As...", ">other.txt"}
            << QStringList{save_as, read_only, save_as} << locked_question << true << other
            << true;
    }

    void read_only_file_at_save()
    {
        QFETCH(QString, command);
        QFETCH(bool, appended);
        QFETCH(QStringList, script);
        QFETCH(QStringList, asked);
        QFETCH(QString, question);
        QFETCH(bool, other_written);
        QFETCH(QString, document);
        QFETCH(bool, saved);

        const QString file = path("notes.txt");
        const QString locked = path("locked.txt");
        QVERIFY(write_file(file, "old"));
        QVERIFY(write_file(locked, "locked"));
        open(file);
        put(" typed");
        // Has to come before the protection is set, as an ordinary user could not append to the
        // file afterwards.
        if (appended)
            QVERIFY(change_on_disk(file, QStringLiteral("appended")));
        QVERIFY(QFile::setPermissions(file, READ_ONLY));
        QVERIFY(QFile::setPermissions(locked, READ_ONLY));
        // Taken after the possible append, so the comparison below holds for both kinds of row.
        const QByteArray before = file_bytes(file);
        scripted_save(command, script, asked, question, other_written);
        QCOMPARE(file_bytes(file), before);
        QCOMPARE(file_bytes(locked), QByteArray("locked"));
        // protection() leaves out the "User" flags, so the expected value must drop its ReadUser
        // too.
        const QFile::Permissions read_only = READ_ONLY & ~QFile::ReadUser;
        QCOMPARE(protection(file), read_only);
        QCOMPARE(protection(locked), read_only);
        verify_document(document, saved);
    }

#ifndef Q_OS_WIN
    // Who may write is the system's answer for this user, except that no write bit at all
    // stops the superuser as well: the test means something run as root and not.
    void who_may_write_by_mode_data()
    {
        // Each mode has two expected results, and the test picks one by the user it runs as.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("asked_as_root");
        QTest::addColumn<bool>("asked_as_user");
        QTest::newRow("0644: the owner writes") << 0644 << false << false;
        QTest::newRow("0444: nobody writes") << 0444 << true << true;
        QTest::newRow("0400: only reading, by the owner") << 0400 << true << true;
        // The owner's own bits decide for the owner; the superuser may write, and some
        // write bit is set.
        QTest::newRow("0464: the group writes, the owner does not") << 0464 << false << true;
    }

    void who_may_write_by_mode()
    {
        QFETCH(int, mode);
        QFETCH(bool, asked_as_root);
        QFETCH(bool, asked_as_user);
        // The effective user decides, as it is the one the system goes by when a file is opened
        // for writing.
        const bool asks = ::geteuid() == 0 ? asked_as_root : asked_as_user;
        const QString file = path("notes.txt");
        QVERIFY(write_file(file, "old"));
        open(file);
        put(" typed");
        // Changing the mode after the Open must not count as a change by another program: where
        // writing is allowed, the test expects no question at all.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        fake->asked.clear();
        if (asks)
            fake->question_answers.enqueue(QStringLiteral("Cancel"));
        app->save_file();
        QCOMPARE(fake->asked, asks ? QStringList{QLatin1String(READ_ONLY_ASKED)} : QStringList());
        QCOMPARE(file_bytes(file), asks ? QByteArray("old") : QByteArray("old typed"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mode has to be the same afterwards, whether the file was written or not. The mask
        // removes the file type, which st_mode holds as well.
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(app->_modified_since_save, asks);
    }
#endif

    // The real question boxes, answered with Return and Escape: Cancel is both for a file
    // another program changed; Return puts a deleted file back, and asks a read-only one's
    // new name; Escape always cancels.
    void questions_answer_return_and_escape_data()
    {
        QTest::addColumn<QString>("state");   // "changed", "deleted" or "read-only"
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("written");
        const QStringList box{QStringLiteral("QMessageBox")};
        const QStringList box_then_dialog{QStringLiteral("QMessageBox"),
                                          QStringLiteral("QFileDialog")};
        QTest::newRow("changed, Return") << "changed" << int(Qt::Key_Return) << box << false;
        QTest::newRow("changed, Escape") << "changed" << int(Qt::Key_Escape) << box << false;
        QTest::newRow("deleted, Return") << "deleted" << int(Qt::Key_Return) << box << true;
        QTest::newRow("deleted, Escape") << "deleted" << int(Qt::Key_Escape) << box << false;
        // The only row with two dialogs: Return chooses Save As, and the file dialog that follows
        // is closed, so nothing is written.
        QTest::newRow("read-only, Return")
            << "read-only" << int(Qt::Key_Return) << box_then_dialog << false;
        QTest::newRow("read-only, Escape") << "read-only" << int(Qt::Key_Escape) << box << false;
    }

    void questions_answer_return_and_escape()
    {
        QFETCH(QString, state);
        QFETCH(int, key);
        QFETCH(QStringList, shown);
        QFETCH(bool, written);
        const QString file = path("notes.txt");
        QVERIFY(write_file(file, "old"));
        open(file);
        put(" typed");
        if (state == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(file, READ_ONLY));
        else
            QVERIFY(change_on_disk(file, state == QLatin1String("changed")
                                             ? QStringLiteral("appended")
                                             : QStringLiteral("deleted")));
        // For a deleted file this is "<unreadable>", so the Escape row also checks that the file
        // was not created again.
        const QByteArray before = file_bytes(file);

        // The key goes to each question box; a file dialog after it is closed.
        QStringList seen_classes;
        const bool answered = with_real_dialogs(
            [&](QWidget *modal, bool first) {
                // A dialog may be reported more than once. Acting only on the first report means
                // that each box gets the key a single time and appears once in the list.
                if (!first)
                    return;
                seen_classes << QString::fromLatin1(modal->metaObject()->className());
                if (qobject_cast<QMessageBox *>(modal))
                    QTest::keyClick(modal, Qt::Key(key));
                else
                    static_cast<QDialog *>(modal)->reject();
            },
            [this] { app->save_file(); });

        QVERIFY(answered);
        QCOMPARE(seen_classes, shown);
        QCOMPARE(file_bytes(file), written ? as_saved("old typed") : before);
        QCOMPARE(app->_modified_since_save, !written);
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots of the class.
// The include after it brings in the meta-object code, which has to be compiled here because the
// class is declared in a source file and not in a header.
QTEST_MAIN(TestFiles)
#include "test_files.moc"

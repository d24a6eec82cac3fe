// SPDX-License-Identifier: GPL-3.0-or-later
// The file commands: New, Open, Save and Save As.
#include "app/quillet_app.h"

#include "document/format/file_reader.h"
#include "document/text/text_area.h"
#include "document/format/text_format.h"
#include "platform/dialogs.h"
#include "platform/file_io.h"

#include <QApplication>
#include <QFileInfo>

using namespace quillet;

namespace {

// Shows the busy cursor while a long read or write runs.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

QString failure_message(const char *verb, const QString &path, const QString &reason)
{
    return QStringLiteral("Could not %1 %2: %3")
        .arg(QLatin1String(verb), QFileInfo(path).fileName(), reason);
}

// Says that what a save writes is not what the file held.
QString invalid_utf8_message(const QString &path, qint64 replacements)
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
    return QStringLiteral("%1 is not valid UTF-8: %2").arg(QFileInfo(path).fileName(), what);
}

} // namespace

void QuilletApp::new_file()
{
    // Replacing the text drops the unsaved changes for good once the window closes, as the
    // document then counts as saved: ask first, as closing does.
    if (!_ask_to_save())
        return;
    // Emptying is an edit like any other: it stays in the undo history.
    text->as_one_change([this] { text->delete_all(); });
    filepath.clear();
    _disk_stamp = {};
    _modified_since_save = false;
    _update_title();
    update_status();
}

void QuilletApp::open_file()
{
    if (!_ask_to_save())
        return;
    const QString path = dialogs().open_file_name(this);
    if (path.isEmpty())
        return;

    ReadResult read;
    {
        BusyCursor busy;
        read = read_text_file(path);
        // The whole file is in memory before the text area is touched, so a failed read
        // changes nothing, and neither does a text area without the memory for the text.
        // The change handler runs before the replacement returns, before the flag is cleared
        // below.
        if (read.ok && !text->replace_with_chunks(std::move(read.chunks), read.code_points)) {
            read.ok = false;
            read.error = QStringLiteral("Not enough memory to hold the text");
        }
    }
    if (!read.ok) {
        dialogs().error(this, QLatin1String(APP_NAME), failure_message("open", path, read.error));
        return;
    }
    filepath = path;
    _disk_stamp = read.stamp;
    _modified_since_save = false;
    _update_title();
    update_status();
    if (read.replacements > 0) {
        dialogs().warning(this, QLatin1String(APP_NAME),
                          invalid_utf8_message(path, read.replacements));
    }
}

void QuilletApp::save_file()
{
    if (filepath.isEmpty()) {
        save_file_as();
        return;
    }
    _save_to(filepath);
}

void QuilletApp::save_file_as()
{
    const QString path = dialogs().save_file_name(this, QLatin1String(DEFAULT_EXT).mid(1));
    if (path.isEmpty())
        return;
    _save_to(path);
}

bool QuilletApp::_save_to(const QString &path)
{
    WriteResult written;
    {
        BusyCursor busy;
        const QByteArrayView document = text->contents();
        written = has_line_ends(document, NATIVE_LINE_END)
                      ? write_file_atomically(path, document)
                      : write_file_atomically(path, with_line_ends(document, NATIVE_LINE_END));
    }
    if (!written.ok) {
        // The document keeps the path it had, so the title and the next Save agree.
        dialogs().error(this, QLatin1String(APP_NAME),
                        failure_message("save", path, written.error));
        return false;
    }
    filepath = path;
    _disk_stamp = written.stamp;
    // Undo takes back what was typed after the save first, never across it in one step.
    text->break_undo_step();
    _modified_since_save = false;
    _update_title();
    return true;
}

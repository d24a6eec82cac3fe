// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/format/file_reader.h"
#include "platform/file_io.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class QTimer;

namespace quillet {

class TextArea;

// Open's and Save's slow part runs on a worker thread while the window goes on; whatever
// touches a widget runs on the window's thread. start() sets it going; finished() comes once,
// on the window's thread, after which the result is in; cancel() before that stops it.
class FileJob : public QObject
{
    Q_OBJECT

public:
    explicit FileJob(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    virtual void start() = 0;
    virtual void cancel() = 0;
    // How much of the work is done, from 0 to 1.
    virtual double done_fraction() const = 0;
    bool done() const { return m_done; }

Q_SIGNALS:
    void finished();

protected:
    void finish()
    {
        m_done = true;
        Q_EMIT finished();
    }

private:
    bool m_done = false;
};

// The text handed to the text area, at most this long a stretch of the window's time at once,
// so that it paints, scrolls and takes keys in between.
inline constexpr int LOAD_SLICE_MS = 8;
// Raw bytes read in one piece for Open: a piece is appended in a few milliseconds.
inline constexpr qint64 OPEN_PIECE_BYTES = qint64(1) << 20;
// Read text waiting for the window's thread, at most: a read faster than the loading waits.
// While the text area makes ready for the text (empties what it held, makes its buffer), the
// read may go further ahead.
inline constexpr qint64 OPEN_QUEUE_BYTES = qint64(16) << 20;
inline constexpr qint64 OPEN_QUEUE_BYTES_WHILE_PREPARING = qint64(64) << 20;
// Bytes of the text handed to the writer in one piece for Save.
inline constexpr qint64 SAVE_PIECE_BYTES = qint64(1) << 20;

// Reads a file on a worker thread and loads its text into the text area as it comes, in
// slices (see TextArea::begin_load). A load that does not finish (cancelled, an error, the
// file changing under it, the text area without the memory) is taken back whole.
class OpenJob final : public FileJob
{
    Q_OBJECT

public:
    OpenJob(TextArea *text, const QString &path, QObject *parent = nullptr);
    ~OpenJob() override;

    void start() override;
    void cancel() override;
    double done_fraction() const override;
    // Once finished: what the read found; when ok, the text area holds the file's text.
    const ReadResult &result() const { return m_result; }
    // Asks, on the window's thread, which encoding a file that is not valid UTF-8 is to be read
    // as (see ReadStream::choose_encoding); false cancels the Open. Without it, such a file is
    // read as UTF-8.
    void set_encoding_question(std::function<bool(TextEncoding &encoding)> ask)
    {
        m_ask_encoding = std::move(ask);
    }
    // The read was fine, but the text area had not the memory for the text.
    bool out_of_memory() const { return m_out_of_memory; }

private:
    struct Item {
        enum Kind { begin, piece, question, end } kind = piece;
        QByteArray text;
        qint64 code_points = 0;
        qint64 bytes = 0; // begin: the size the file states; piece: the file's bytes read so far
    };

    void read();                 // on the worker
    bool put(Item item);         // on the worker; false once cancelled
    void load_slice();           // on the window's thread
    bool take(Item &item);       // the next item, or none yet
    void handle(Item &item);
    void stop_reading();
    bool choose_encoding(TextEncoding &encoding); // on the worker
    void ask_encoding();
    void set_text_preparing(bool preparing);
    void fail_for_memory();

    TextArea *m_text;
    QString m_path;
    QThread *m_worker = nullptr;
    QTimer *m_slices = nullptr;
    std::function<bool(TextEncoding &encoding)> m_ask_encoding;
    bool m_asking = false;           // the encoding question is on its way or open

    std::mutex m_mutex;              // guards what follows, up to the blank line
    std::condition_variable m_room;  // the worker waits here for room in the queue
    std::condition_variable m_answered; // and here for the encoding question's answer
    std::optional<TextEncoding> m_answer;
    std::deque<Item> m_queue;
    qint64 m_queued_bytes = 0;
    bool m_idle = false;             // the window's thread waits for the next item
    ReadResult m_worker_result;      // set before the end item
    bool m_cancelled = false;
    bool m_text_preparing = false;   // see OPEN_QUEUE_BYTES_WHILE_PREPARING

    Item m_held;                     // taken from the queue, and not yet handled
    bool m_has_held = false;
    ReadResult m_result;
    bool m_result_taken = false;     // from the worker, with the end item
    bool m_out_of_memory = false;
    bool m_loading = false;          // the text area's load is begun
    qint64 m_size = 0;               // what the file states
    qint64 m_loaded = 0;             // the file's bytes whose text is in the text area
};

// Writes the text area's text to a file on a worker thread, straight from the widget's
// buffer, with the platform's line ends, in `encoding`. In one that cannot write every
// character, nothing is written when the text holds one: unrepresentable() says which. With
// `look_through`, the whole text is looked through first; without, the window knows that it
// fits (should it not all the same, the save stops before the file changes). The
// text must not change meanwhile (the window keeps it read-only); should the text move within
// the buffer all the same (another reader wanting it whole), the writer waits for the move.
class SaveJob final : public FileJob
{
    Q_OBJECT

public:
    SaveJob(TextArea *text, const QString &path, TextEncoding encoding, bool look_through,
            QObject *parent = nullptr);
    ~SaveJob() override;

    void start() override;
    void cancel() override;
    double done_fraction() const override;
    // Once finished: what the writer did; `stopped` when it was cancelled in time.
    const WriteResult &result() const { return m_result; }
    // Once finished: the first character the encoding cannot write; no offset when none.
    const Unrepresentable &unrepresentable() const { return m_unrepresentable; }

private:
    class TextPieces;

    void on_buffer_about_to_change();

    TextArea *m_text;
    QString m_path;
    TextEncoding m_encoding;
    bool m_look_through;
    QThread *m_worker = nullptr;
    std::unique_ptr<TextPieces> m_pieces;
    std::atomic<bool> m_checked{false}; // the text was looked through before it is written
    Unrepresentable m_unrepresentable;
    quint64 m_revision = 0;     // the text's, when the save started
    bool m_resume_posted = false;
    WriteResult m_result;
};

// For tests: called on the worker after each piece a save hands to the writer, with the
// bytes of the text handed over so far, so that a test can hold the save there. An empty
// function removes it.
using SavePieceHook = std::function<void(qint64 bytes_given)>;
void set_save_piece_hook(SavePieceHook hook);

} // namespace quillet

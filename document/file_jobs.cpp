// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/file_jobs.h"

#include "document/format/encodings.h"
#include "document/format/file_writer.h"
#include "document/format/text_format.h"
#include "document/text/text_area.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>

namespace quillet {

namespace {

// Lines shorter than this on average are rare; a guess of more lines than that is cut to it.
constexpr qint64 EXPECTED_LINE_BYTES_AT_LEAST = 8;

SavePieceHook &save_piece_hook()
{
    static SavePieceHook hook;
    return hook;
}

// The lines a text of `size` bytes has, guessed from its first piece, a little over: the text
// area makes room for them at once instead of growing its table of lines again and again.
qint64 expected_lines(const QByteArray &first_piece, qint64 size)
{
    if (first_piece.isEmpty() || size <= first_piece.size())
        return 0;
    const qint64 lines = std::count(first_piece.begin(), first_piece.end(), '\n');
    // A piece of line ends alone must not make room for a line per byte of a later text.
    const qint64 guess = (size / first_piece.size() + 1) * lines * 21 / 20;
    return std::min(guess, size / EXPECTED_LINE_BYTES_AT_LEAST);
}

// The bytes of text that a file of `size` bytes becomes, guessed from its first piece (`text`,
// from the file's first `raw` bytes) a little over: a file in an encoding of a byte a
// character becomes a longer text, whose buffer would otherwise grow, and be copied whole,
// part way through the load, and a UTF-16 file a shorter one. A piece no longer than its
// bytes, as a UTF-8 file's always is, asks for no more than the file's size.
qint64 expected_text_bytes(qint64 text, qint64 raw, qint64 size)
{
    if (raw <= 0)
        return size;
    const qint64 guess = size * text / raw * 21 / 20;
    return text <= raw ? std::min(size, guess) : guess;
}

} // namespace

void set_save_piece_hook(SavePieceHook hook)
{
    save_piece_hook() = std::move(hook);
}

// ------------------------------------------------------------------ Open

OpenJob::OpenJob(TextArea *text, const QString &path, QObject *parent)
    : FileJob(parent)
    , m_text(text)
    , m_path(path)
{
}

OpenJob::~OpenJob()
{
    cancel();
    if (m_worker)
        m_worker->wait();
}

void OpenJob::start()
{
    m_slices = new QTimer(this);
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, [this] { load_slice(); });
    connect(m_text, &TextArea::load_buffer_made, this, [this] {
        if (!done())
            m_slices->start();
    });
    m_idle = true;
    m_worker = QThread::create([this] { read(); });
    m_worker->setParent(this);
    m_worker->setObjectName(QStringLiteral("open"));
    m_worker->start();
}

void OpenJob::read()
{
    ReadStream stream;
    stream.piece_bytes = OPEN_PIECE_BYTES;
    stream.begin = [this](int, qint64 size) { return put({Item::begin, {}, 0, size}); };
    stream.piece = [this](QByteArray text, qint64 code_points, qint64 bytes_read) {
        return put({Item::piece, std::move(text), code_points, bytes_read});
    };
    if (m_ask_encoding)
        stream.choose_encoding = [this](TextEncoding &encoding) {
            return choose_encoding(encoding);
        };
    ReadResult result = stream_text_file(m_path, stream);
    {
        const std::lock_guard lock(m_mutex);
        m_worker_result = std::move(result);
    }
    put({Item::end, {}, 0, 0});
}

bool OpenJob::put(Item item)
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] {
        return m_cancelled
               || m_queued_bytes
                      < (m_text_preparing ? OPEN_QUEUE_BYTES_WHILE_PREPARING : OPEN_QUEUE_BYTES);
    });
    if (m_cancelled)
        return false;
    m_queued_bytes += item.text.size();
    m_queue.push_back(std::move(item));
    const bool wake = std::exchange(m_idle, false);
    lock.unlock();
    if (wake)
        QMetaObject::invokeMethod(m_slices, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    return true;
}

bool OpenJob::choose_encoding(TextEncoding &encoding)
{
    // After the text handed over so far, which the window loads first.
    if (!put({Item::question, {}, 0, 0}))
        return false;
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [this] { return m_cancelled || m_answer.has_value(); });
    if (m_cancelled)
        return false;
    encoding = *m_answer;
    return true;
}

void OpenJob::ask_encoding()
{
    if (done())
        return;
    TextEncoding encoding = TextEncoding::utf8;
    // The question is modal: the window goes on meanwhile, this job's loading does not.
    const bool go_on = m_ask_encoding(encoding);
    if (done())
        return;
    if (!go_on) {
        cancel();
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_answer = encoding;
    }
    m_answered.notify_all();
    m_asking = false;
    m_slices->start();
}

bool OpenJob::take(Item &item)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            m_idle = true;
            return false;
        }
        item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queued_bytes -= item.text.size();
    }
    m_room.notify_one();
    return true;
}

void OpenJob::load_slice()
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (m_loading && m_text->load_emptying()) {
            m_text->empty_for_load(LOAD_SLICE_MS);
            return;
        }
        if (m_loading && !m_text->load_ready()) {
            // The buffer is being made; the text area says when it is.
            m_slices->stop();
            return;
        }
        set_text_preparing(false);
        if (!m_has_held && !take(m_held)) {
            // The worker starts the timer again with its next item.
            m_slices->stop();
            return;
        }
        m_has_held = false;
        handle(m_held);
        if (m_asking) {
            m_slices->stop();
            return;
        }
        if (clock.elapsed() >= LOAD_SLICE_MS)
            return;
    }
}

void OpenJob::handle(Item &item)
{
    switch (item.kind) {
    case Item::begin:
        // A read from the start again, after the file changed: what came before is void.
        if (m_loading) {
            m_text->abandon_load();
            m_loading = false;
        }
        m_size = item.bytes;
        m_loaded = 0;
        return;
    case Item::piece:
        // The text is touched only once there is text for it: a file refused at once, or
        // found changed before its first piece, leaves it alone.
        if (!m_loading) {
            const qint64 expected = expected_text_bytes(item.text.size(), item.bytes, m_size);
            if (!m_text->begin_load(expected, expected_lines(item.text, expected))) {
                fail_for_memory();
                return;
            }
            m_loading = true;
            if (!m_text->load_ready()) {
                m_has_held = true; // for when the text is empty and the buffer made
                set_text_preparing(true);
                return;
            }
        }
        if (!m_text->append_load(item.text, item.code_points)) {
            m_loading = false; // taken back already
            fail_for_memory();
            return;
        }
        item.text = QByteArray(); // the widget holds its own copy now
        m_loaded = item.bytes;
        return;
    case Item::question:
        // Asked from the event loop, not from inside this slice.
        m_asking = true;
        QMetaObject::invokeMethod(this, [this] { ask_encoding(); }, Qt::QueuedConnection);
        return;
    case Item::end:
        if (!m_result_taken) {
            const std::lock_guard lock(m_mutex);
            m_result = std::move(m_worker_result);
            m_result_taken = true;
        }
        // An empty file empties the text all the same.
        if (m_result.ok && !m_loading) {
            if (!m_text->begin_load(0)) {
                fail_for_memory();
                return;
            }
            m_loading = true;
            if (!m_text->load_ready()) {
                m_has_held = true;
                return;
            }
        }
        if (m_result.ok) {
            m_text->finish_load();
        } else if (m_loading) {
            m_text->abandon_load();
        }
        m_loading = false;
        finish();
        return;
    }
}

void OpenJob::set_text_preparing(bool preparing)
{
    {
        // Under the lock, so that a worker about to wait for room cannot miss the change.
        const std::lock_guard lock(m_mutex);
        if (m_text_preparing == preparing)
            return;
        m_text_preparing = preparing;
    }
    m_room.notify_all();
}

void OpenJob::stop_reading()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_queue.clear();
        m_queued_bytes = 0;
    }
    m_room.notify_all();
    m_answered.notify_all();
}

void OpenJob::fail_for_memory()
{
    stop_reading();
    m_result = ReadResult();
    m_out_of_memory = true;
    finish();
}

void OpenJob::cancel()
{
    if (done())
        return;
    stop_reading();
    if (m_loading)
        m_text->abandon_load();
    m_loading = false;
    m_result = ReadResult();
    m_result.stopped = true;
    finish();
}

double OpenJob::done_fraction() const
{
    if (done())
        return 1;
    return m_size > 0 ? std::min(1.0, double(m_loaded) / double(m_size)) : 0;
}

// ------------------------------------------------------------------ Save

// The text area's buffer, handed to the writer on the worker in pieces. The window's thread
// holds the writer before the buffer moves (hold(), which waits until the piece being written
// is done with) and lets it go on with the buffer's new halves (resume()).
class SaveJob::TextPieces final : public WriteSource
{
public:
    explicit TextPieces(std::pair<QByteArrayView, QByteArrayView> halves)
        : m_first(halves.first)
        , m_second(halves.second)
        , m_length(halves.first.size() + halves.second.size())
    {
    }

    bool next(QByteArrayView &piece) override
    {
        if (const SavePieceHook &hook = save_piece_hook())
            hook(m_given.load());
        std::unique_lock lock(m_mutex);
        m_in_use = false;
        m_free.notify_all();
        m_ready.wait(lock, [this] { return m_valid || m_stop; });
        const qint64 given = m_given.load();
        if (m_stop || given >= m_length)
            return false;
        // Never across the gap between the halves.
        const qint64 first = m_first.size();
        piece = given < first
                    ? m_first.sliced(given, std::min(SAVE_PIECE_BYTES, first - given))
                    : m_second.sliced(given - first, std::min(SAVE_PIECE_BYTES, m_length - given));
        m_given.store(given + piece.size());
        m_in_use = true;
        return true;
    }
    bool stopped() const override { return m_stop_seen.load(); }
    void rewind() override { m_given.store(0); }

    // On the window's thread.
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_valid = false;
        m_free.wait(lock, [this] { return !m_in_use; });
    }
    void resume(std::pair<QByteArrayView, QByteArrayView> halves)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_first = halves.first;
            m_second = halves.second;
            m_valid = true;
        }
        m_ready.notify_all();
    }
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_stop_seen.store(true);
        }
        m_ready.notify_all();
    }
    // On the worker, once the writer is done: it reads nothing more.
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_in_use = false;
        }
        m_free.notify_all();
    }
    qint64 given() const { return m_given.load(); }
    qint64 length() const { return m_length; }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready; // the worker waits here for the halves
    std::condition_variable m_free;  // the window's thread waits here for the piece
    QByteArrayView m_first;
    QByteArrayView m_second;
    const qint64 m_length;
    bool m_valid = true;
    bool m_in_use = false;
    bool m_stop = false;
    std::atomic<bool> m_stop_seen{false};
    std::atomic<qint64> m_given{0};
};

SaveJob::SaveJob(TextArea *text, const QString &path, TextEncoding encoding, bool look_through,
                 QObject *parent)
    : FileJob(parent)
    , m_text(text)
    , m_path(path)
    , m_encoding(encoding)
    , m_look_through(look_through && is_single_byte(encoding))
{
}

SaveJob::~SaveJob()
{
    if (m_worker) {
        m_pieces->stop();
        m_worker->wait();
    }
}

void SaveJob::start()
{
    m_pieces = std::make_unique<TextPieces>(m_text->pieces());
    const quint64 revision = m_text->revision();
    m_revision = revision;
    // Direct: the writer must be held before the buffer moves, not some time after.
    connect(m_text, &TextArea::buffer_about_to_change, this,
            [this] { on_buffer_about_to_change(); }, Qt::DirectConnection);
    m_checked.store(!m_look_through);
    m_worker = QThread::create([this, revision] {
        WriteResult result;
        // Before anything is written: a save that cannot write the whole text writes none.
        Unrepresentable unrepresentable;
        if (m_look_through) {
            unrepresentable = find_unrepresentable(*m_pieces, m_encoding);
            m_pieces->rewind();
            m_checked.store(true);
        }
        if (m_pieces->stopped()) {
            result.stopped = true;
        } else if (unrepresentable.offset < 0) {
            LineEndWriter lines(*m_pieces, NATIVE_LINE_END);
            if (m_encoding == TextEncoding::utf8) {
                result = write_file_atomically(m_path, lines);
            } else {
                EncodingWriter encoded(lines, m_encoding);
                result = write_file_atomically(m_path, encoded);
                if (encoded.failed()) {
                    // Only where the window was wrong to say that the text fits: the save
                    // stopped before the file changed, and the character is looked for again
                    // where it lies in the text, for the question.
                    m_pieces->rewind();
                    unrepresentable = find_unrepresentable(*m_pieces, m_encoding);
                    result = WriteResult();
                    result.error = QStringLiteral("The text holds a character that %1 cannot "
                                                  "store")
                                       .arg(encoding_name(m_encoding));
                }
            }
        }
        m_pieces->release();
        QMetaObject::invokeMethod(
            this,
            [this, result, revision, unrepresentable] {
                m_worker->wait();
                disconnect(m_text, &TextArea::buffer_about_to_change, this, nullptr);
                m_result = result;
                m_unrepresentable = unrepresentable;
                // Only a change the window let through could do this; what was written is
                // not the text, so the save did not happen.
                if (m_text->revision() != revision && !m_result.ok) {
                    m_result.stopped = false;
                    m_result.error = QStringLiteral("The text changed while it was being saved");
                }
                finish();
            },
            Qt::QueuedConnection);
    });
    m_worker->setParent(this);
    m_worker->setObjectName(QStringLiteral("save"));
    m_worker->start();
}

void SaveJob::on_buffer_about_to_change()
{
    if (done())
        return;
    m_pieces->hold();
    if (m_resume_posted)
        return;
    m_resume_posted = true;
    // Once the move (or the edit) is over.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resume_posted = false;
            if (m_text->revision() != m_revision)
                m_pieces->stop();
            else
                m_pieces->resume(m_text->pieces());
        },
        Qt::QueuedConnection);
}

void SaveJob::cancel()
{
    if (m_pieces)
        m_pieces->stop();
}

double SaveJob::done_fraction() const
{
    if (done() || !m_pieces || m_pieces->length() == 0)
        return done() ? 1 : 0;
    const double given = double(m_pieces->given()) / double(m_pieces->length());
    // Looking the text through takes a small share of the time writing it takes.
    constexpr double CHECK_SHARE = 0.1;
    if (m_look_through)
        return m_checked.load() ? CHECK_SHARE + (1 - CHECK_SHARE) * given : CHECK_SHARE * given;
    return given;
}

} // namespace quillet

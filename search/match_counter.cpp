// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/match_counter.h"

#include "document/text/text_area.h"

#include <QMetaObject>

#include <string_view>

namespace quillet {

namespace {

std::string_view view_of(QByteArrayView bytes)
{
    return std::string_view(bytes.data(), size_t(bytes.size()));
}

} // namespace

MatchCounter::MatchCounter(TextArea *text, QObject *parent)
    : QObject(parent)
    , m_text(text)
{
    qRegisterMetaType<search::Tally>();
    // Direct: the worker must have stopped before the buffer changes, not some time after.
    connect(text, &TextArea::buffer_about_to_change, this, [this] { on_buffer_about_to_change(); },
            Qt::DirectConnection);
}

MatchCounter::~MatchCounter()
{
    stop_worker();
}

void MatchCounter::stop_worker()
{
    if (!m_worker.joinable())
        return;
    m_stop.store(true, std::memory_order_relaxed);
    m_worker.join();
    m_stop.store(false, std::memory_order_relaxed);
}

void MatchCounter::cancel()
{
    stop_worker();
    ++m_generation;
    m_counting = false;
}

void MatchCounter::start(std::shared_ptr<const search::Pattern> pattern)
{
    cancel();
    m_pattern = std::move(pattern);
    if (!m_pattern || !m_text)
        return;
    m_revision = m_text->revision();
    begin();
}

void MatchCounter::begin()
{
    // Taken on the text's own thread, before the count is under way: getting the text whole
    // may move it within the buffer. A literal's count reads the two sides of the buffer's
    // gap where they are, so that the next key typed where the gap is moves nothing. What
    // the text area tells while the text is taken is no news to this count.
    m_counting = false;
    std::string_view before, after;
    if (m_pattern->fixed_length()) {
        const auto [first, second] = m_text->pieces();
        before = view_of(first);
        after = view_of(second);
    } else {
        before = view_of(m_text->contents());
    }
    const quint64 generation = m_generation;
    m_counting = true;
    m_worker = std::thread([this, pattern = m_pattern, before, after, generation] {
        std::optional<search::Tally> tally = pattern->fixed_length()
            ? search::count(*pattern, before, after, m_stop)
            : search::count(*pattern, before, m_stop);
        if (!tally)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, tally = std::move(*tally), generation] {
                // A later start(), a cancel() or an edit came in the meantime.
                if (generation != m_generation)
                    return;
                stop_worker(); // finished already: this only joins it
                m_counting = false;
                Q_EMIT counted(tally);
            },
            Qt::QueuedConnection);
    });
}

void MatchCounter::on_buffer_about_to_change()
{
    if (!m_counting)
        return;
    // An edit ends the count; a move of the text within the buffer only interrupts it, and
    // it starts again once the move is over.
    if (!m_text || m_text->revision() != m_revision) {
        cancel();
        return;
    }
    stop_worker();
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation)
                return;
            if (!m_text || m_text->revision() != m_revision) {
                m_counting = false;
                return;
            }
            begin();
        },
        Qt::QueuedConnection);
}

} // namespace quillet

// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/match_counter.h"

#include "document/text/text_area.h"

#include <QMetaObject>

#include <string_view>

namespace quillet {

MatchCounter::MatchCounter(TextArea *text, QObject *parent)
    : QObject(parent)
    , m_text(text)
{
    qRegisterMetaType<search::Tally>();
    // Direct: the worker must have stopped before the buffer changes, not some time after.
    connect(text, &TextArea::buffer_about_to_change, this, [this] { cancel(); },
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
    if (!pattern || !m_text)
        return;
    // Taken here, on the text's own thread: it may move the text within the buffer.
    const QByteArrayView contents = m_text->contents();
    const std::string_view text(contents.data(), size_t(contents.size()));
    const quint64 generation = m_generation;
    m_counting = true;
    m_worker = std::thread([this, pattern = std::move(pattern), text, generation] {
        std::optional<search::Tally> tally = search::count(*pattern, text, m_stop);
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

} // namespace quillet

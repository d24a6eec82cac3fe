// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/search.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>

namespace quillet {

class TextArea;

// Counts a pattern's matches over a text area's whole document on a worker thread, reading
// the widget's own buffer in place (no copy), so that a count over a large document never
// holds up a key press. The rule that keeps this safe: the text area announces every change
// or move of its buffer, synchronously and before it happens (buffer_about_to_change()); the
// counter then sets its stop flag and waits for the worker, which reads that flag between
// matches and every few hundred kilobytes of a literal scan (a regular expression's search
// runs on to its next match first). So the worker never reads a buffer that is changing, and
// a count of a text that has since changed is never delivered. A move that changes no text
// (another reader getting the text whole) only interrupts the count, which starts again.
class MatchCounter : public QObject
{
    Q_OBJECT

public:
    explicit MatchCounter(TextArea *text, QObject *parent = nullptr);
    ~MatchCounter() override;

    // Counts `pattern` over the text as it stands, in place of any count under way.
    void start(std::shared_ptr<const search::Pattern> pattern);
    // Stops the count under way; it is never delivered.
    void cancel();
    // A count is under way and not yet delivered.
    bool counting() const { return m_counting; }

Q_SIGNALS:
    // On the counter's thread, only for the latest start(), and only while the text is as
    // it was when that count started.
    void counted(quillet::search::Tally tally);

private:
    void begin();
    void stop_worker();
    void on_buffer_about_to_change();

    QPointer<TextArea> m_text;
    std::shared_ptr<const search::Pattern> m_pattern;
    quint64 m_revision = 0; // the text's, when the count started
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    quint64 m_generation = 0; // which start() a finished count belongs to
    bool m_counting = false;
};

} // namespace quillet

Q_DECLARE_METATYPE(quillet::search::Tally)

// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/clipboard_text.h"

#include "document/text/text_area.h"

#include <utility>

namespace quillet {

ClipboardText::ClipboardText(QByteArray utf8, qint64 code_points)
    : m_utf8(std::move(utf8))
    , m_code_points(code_points)
{
}

ClipboardText::ClipboardText(const TextArea *area, qint64 start, qint64 end)
    : m_reading(true)
    , m_area(area)
    , m_start(start)
    , m_end(end)
{
}

// In reading mode each call fetches the range afresh. The QPointer turns null once the text area
// is destroyed, so a late request then gets empty bytes instead of following a dangling pointer.
QByteArray ClipboardText::utf8() const
{
    if (!m_reading)
        return m_utf8;
    return m_area ? m_area->bytes(m_start, m_end) : QByteArray();
}

// False for any range once the bytes are held, even for the one they came from.
bool ClipboardText::reads(qint64 start, qint64 end) const
{
    return m_reading && m_area && m_start == start && m_end == end;
}

bool ClipboardText::let_go(qint64 keep_limit)
{
    if (!m_reading)
        return !m_utf8.isEmpty();
    // The limit is in bytes and inclusive: with 1000, the range 200 to 1200 is copied and 200 to
    // 1201 is dropped. utf8() runs before hold() clears the area it reads from.
    if (m_end - m_start <= keep_limit) {
        hold(utf8());
        return !m_utf8.isEmpty();
    }
    // m_utf8 was never filled in reading mode, so from here on utf8() returns nothing.
    m_reading = false;
    m_area = nullptr;
    return false;
}

void ClipboardText::hold(QByteArray utf8)
{
    m_utf8 = std::move(utf8);
    m_reading = false;
    m_area = nullptr;
}

QStringList ClipboardText::formats() const
{
    return {QLatin1String(MIME_TEXT_UTF8), QLatin1String(MIME_TEXT)};
}

bool ClipboardText::hasFormat(const QString &format) const
{
    return format == QLatin1String(MIME_TEXT_UTF8) || format == QLatin1String(MIME_TEXT);
}

QVariant ClipboardText::retrieveData(const QString &format, QMetaType type) const
{
    if (!hasFormat(format))
        return QVariant();
    const QByteArray bytes = utf8();
    // Converted only for a reader that asks for characters rather than bytes.
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(bytes);
    return bytes;
}

} // namespace quillet

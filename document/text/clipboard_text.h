// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>

namespace quillet {

class TextArea;

// What the text area hands to the clipboard or to X11's primary selection: text as the
// document holds it, valid UTF-8 with LF line ends. It is converted only for a reader that
// asks for another form. Either it holds the bytes, or it reads them from the text area
// only when a program asks for them: a selection of any size is then claimed at no cost.
// The text area lets go of a range it reads before the text changes (see let_go()).
class ClipboardText : public QMimeData
{
public:
    // Holds `utf8`; `code_points` is its count of code points, or -1 when not counted.
    ClipboardText(QByteArray utf8, qint64 code_points);
    // Reads the bytes of `area` from `start` to `end` when asked.
    ClipboardText(const TextArea *area, qint64 start, qint64 end);

    // The text, held or read now; empty once a range was let go of.
    QByteArray utf8() const;
    qint64 code_points() const { return m_code_points; }
    bool reads(qint64 start, qint64 end) const;
    bool reading() const { return m_reading; }
    // The text is about to change under the range read: the bytes are taken from it while
    // there are no more than `keep_limit`, so the text stays what was selected; beyond that
    // there is nothing left to give. False when nothing is left.
    bool let_go(qint64 keep_limit);
    // Holds `utf8`, which the caller has just read from the range, in its place.
    void hold(QByteArray utf8);

    QStringList formats() const override;
    bool hasFormat(const QString &format) const override;

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override;

private:
    QByteArray m_utf8;
    qint64 m_code_points = -1;
    bool m_reading = false;
    QPointer<const TextArea> m_area;
    qint64 m_start = 0;
    qint64 m_end = 0;
};

// The clipboard's names for the text; both give the same UTF-8 bytes.
inline constexpr auto MIME_TEXT_UTF8 = "text/plain;charset=utf-8";
inline constexpr auto MIME_TEXT = "text/plain";

} // namespace quillet

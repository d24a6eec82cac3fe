// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <limits>

namespace quillet {

// What a character is to the word moves (Ctrl+Left and Ctrl+Right) and to the words a screen
// reader is given, which are the same words: a run of word characters (letters, digits, marks
// and '_', in any script) is a word, and so is a run of punctuation and symbols (emoji among
// them); spaces, controls and line ends only separate words. These are the classes Scintilla
// gives characters in a UTF-8 document, so Ctrl+Backspace and Ctrl+Delete stop at the same
// places within a line.
enum class CharClass { Space, LineEnd, Punctuation, Word };
CharClass char_class(char32_t c);

// UTF-8 text in two pieces, the one following the other, as the text area's buffer holds it
// on either side of its gap: read in place, without moving anything.
class SplitText
{
public:
    SplitText(QByteArrayView first, QByteArrayView second)
        : m_first(first)
        , m_second(second)
    {
    }

    qint64 size() const { return m_first.size() + m_second.size(); }
    unsigned char byte(qint64 position) const
    {
        return static_cast<unsigned char>(position < m_first.size()
                                              ? m_first[position]
                                              : m_second[position - m_first.size()]);
    }

private:
    QByteArrayView m_first;
    QByteArrayView m_second;
};

inline constexpr qint64 UNBOUNDED_WORD_SEARCH = std::numeric_limits<qint64>::max();

// Positions are in bytes, on character boundaries. A word starts where a word or punctuation
// character follows a character of another class, or begins the text.
bool is_word_start(const SplitText &text, qint64 position);
// The first word start after `position`, or the end of the text: where Ctrl+Right goes. It
// passes at most `max_chars` characters, and stops where it got to.
qint64 next_word_start(const SplitText &text, qint64 position,
                       qint64 max_chars = UNBOUNDED_WORD_SEARCH);
// The last word start before `position`, or the start of the text: where Ctrl+Left goes.
qint64 previous_word_start(const SplitText &text, qint64 position,
                           qint64 max_chars = UNBOUNDED_WORD_SEARCH);

} // namespace quillet

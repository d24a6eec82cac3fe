// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text/words.h"

#include <QChar>

namespace quillet {

namespace {

// Finds where words start in UTF-8 text that lies in two pieces, decoding a character at a time
// and copying nothing. The searches step with char_at going forward and char_before going back,
// and give each code point to char_class. A word edge is where that class changes, with spaces and
// line ends belonging to no word. Malformed bytes decode as one-byte replacement characters, so
// every step moves and a search ends.
struct Char {
    char32_t code;
    int width; // in bytes
};

// Its category is a symbol, so malformed bytes join runs of punctuation.
constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character that starts at `position`; a malformed byte counts as one character.
Char char_at(const SplitText &text, qint64 position)
{
    const unsigned char lead = text.byte(position);
    if (lead < 0x80)
        return {lead, 1};
    // A stray continuation byte, or a lead of 0xF8 and up, gets width 1 and is malformed.
    const int width = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text must not be read past it.
    if (width == 1 || position + width > text.size())
        return {REPLACEMENT, 1};
    // Keeps the lead's payload bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t code = lead & (0x7F >> width);
    for (int i = 1; i < width; ++i) {
        const unsigned char next = text.byte(position + i);
        if (!is_continuation(next))
            return {REPLACEMENT, 1};
        code = code << 6 | (next & 0x3F);
    }
    return {code, width};
}

// The character that ends at `position`.
Char char_before(const SplitText &text, qint64 position)
{
    qint64 start = position - 1;
    // Goes back four bytes at most, the longest sequence.
    while (start > 0 && position - start < 4 && is_continuation(text.byte(start)))
        --start;
    const Char found = char_at(text, start);
    // The character found must end exactly at the position. After "a" and a stray 0x80, the walk
    // reaches "a", which ends a byte short, so the stray byte counts alone.
    return start + found.width == position ? found : Char{REPLACEMENT, 1};
}

bool separates(CharClass c)
{
    return c == CharClass::Space || c == CharClass::LineEnd;
}

} // namespace

CharClass char_class(char32_t c)
{
    if (c < 0x80) {
        if (c == '\n' || c == '\r')
            return CharClass::LineEnd;
        // Line ends are below the space too, so they have to be tested first.
        if (c <= ' ' || c == 0x7F)
            return CharClass::Space;
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                                     || (c >= '0' && c <= '9');
        return letter_or_digit || c == '_' ? CharClass::Word : CharClass::Punctuation;
    }
    switch (QChar::category(c)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return CharClass::LineEnd;
    case QChar::Separator_Space:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return CharClass::Space;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    // Marks are word characters, so a combining accent does not split its word.
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return CharClass::Word;
    default:
        return CharClass::Punctuation;
    }
}

bool is_word_start(const SplitText &text, qint64 position)
{
    if (position < 0 || position >= text.size())
        return false;
    const CharClass here = char_class(char_at(text, position).code);
    if (separates(here))
        return false;
    return position == 0 || char_class(char_before(text, position).code) != here;
}

qint64 next_word_start(const SplitText &text, qint64 position, qint64 max_chars)
{
    const qint64 end = text.size();
    // Shared by both passes below, so the limit covers word and spaces together.
    qint64 passed = 0;
    const auto pass_while = [&](auto &&keep_going) {
        while (position < end && passed < max_chars) {
            const Char c = char_at(text, position);
            if (!keep_going(char_class(c.code)))
                return;
            position += c.width;
            ++passed;
        }
    };
    if (position >= end)
        return end;
    // The rest of the word the position is in, then the spaces and line ends after it.
    const CharClass first = char_class(char_at(text, position).code);
    // In "foo, bar", 0 leads to 3, the comma, and 3 leads to 5, past the space.
    if (!separates(first))
        pass_while([first](CharClass c) { return c == first; });
    pass_while(separates);
    return position;
}

qint64 previous_word_start(const SplitText &text, qint64 position, qint64 max_chars)
{
    qint64 passed = 0;
    const auto pass_back_while = [&](auto &&keep_going) {
        while (position > 0 && passed < max_chars) {
            const Char c = char_before(text, position);
            if (!keep_going(char_class(c.code)))
                return;
            position -= c.width;
            ++passed;
        }
    };
    // Back over the spaces and line ends, then to the start of the word before them.
    pass_back_while(separates);
    // With only separators before it, the search is already at 0, where char_before has nothing to
    // read.
    if (position > 0) {
        const CharClass last = char_class(char_before(text, position).code);
        pass_back_while([last](CharClass c) { return c == last; });
    }
    return position;
}

} // namespace quillet

// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <QChar>
#include <QCoreApplication>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace quillet::search {
namespace {

// How many bytes a literal scan covers between two looks at the stop flag: well under a
// millisecond's work, so that stopping a count never holds up an edit.
constexpr qint64 STOP_CHECK_BYTES = 256 * 1024;
// A backward search walks forward over a window before its start, then over one this many
// times larger, and so on, so that it costs in proportion to how far back the match is.
constexpr qint64 FIRST_BACKWARD_WINDOW_BYTES = 64 * 1024;
constexpr qint64 BACKWARD_WINDOW_GROWTH = 4;
// A backward window begins at a line's start when there is one this close before it, so
// that it meets the same matches as a walk from the top on text without overlapping matches.
constexpr qint64 LINE_START_LOOKBACK_BYTES = 4096;
// Around a buffer's gap, the bytes a match and its neighbours' code points can reach.
constexpr qint64 GAP_CONTEXT_BYTES = 8;
// The tally keeps the start of every this-many-th match, so rank() walks at most this many.
constexpr qint64 TALLY_CHECKPOINT_SPACING = 1024;
// RE2's memory for its automata: past it RE2 only goes on more slowly.
constexpr int64_t REGEX_MEMORY_BYTES = int64_t(64) << 20;
// A required literal shorter than this is too common to be worth searching for first.
constexpr int REQUIRED_LITERAL_MIN_BYTES = 3;
// Where a regular expression's required literal is found, the search runs on over at least
// this much more, to the end of a line, before looking for the literal again.
constexpr qint64 PREFILTER_WINDOW_BYTES = 4096;
// A walk's limit that lets it go to the text's end.
constexpr qint64 WHOLE_TEXT = std::numeric_limits<qint64>::max();
// The groups a replacement can name: \0 to \9.
constexpr int REPLACEMENT_GROUPS = 10;

// Why a regular expression does not compile, for the result label.
QString error_text(RE2::ErrorCode code)
{
    const char *text = QT_TRANSLATE_NOOP("Search", "Invalid regular expression");
    switch (code) {
    case RE2::ErrorBadEscape: text = QT_TRANSLATE_NOOP("Search", "Invalid escape"); break;
    case RE2::ErrorBadCharClass:
        text = QT_TRANSLATE_NOOP("Search", "Invalid character class");
        break;
    case RE2::ErrorBadCharRange:
        text = QT_TRANSLATE_NOOP("Search", "Invalid character range");
        break;
    case RE2::ErrorMissingBracket: text = QT_TRANSLATE_NOOP("Search", "Missing ]"); break;
    case RE2::ErrorMissingParen: text = QT_TRANSLATE_NOOP("Search", "Missing )"); break;
    case RE2::ErrorUnexpectedParen: text = QT_TRANSLATE_NOOP("Search", "Unmatched )"); break;
    case RE2::ErrorTrailingBackslash:
        text = QT_TRANSLATE_NOOP("Search", "Trailing backslash");
        break;
    case RE2::ErrorRepeatArgument: text = QT_TRANSLATE_NOOP("Search", "Nothing to repeat"); break;
    case RE2::ErrorRepeatSize:
        text = QT_TRANSLATE_NOOP("Search", "Invalid repetition count");
        break;
    case RE2::ErrorRepeatOp: text = QT_TRANSLATE_NOOP("Search", "Invalid repetition"); break;
    case RE2::ErrorBadPerlOp: text = QT_TRANSLATE_NOOP("Search", "Invalid group"); break;
    case RE2::ErrorBadNamedCapture:
        text = QT_TRANSLATE_NOOP("Search", "Invalid group name");
        break;
    case RE2::ErrorPatternTooLarge:
        text = QT_TRANSLATE_NOOP("Search", "Regular expression too large");
        break;
    default: break;
    }
    return QCoreApplication::translate("Search", text);
}
// \C matches one byte, which could end a match inside a character.
const char *const SINGLE_BYTE_ERROR = QT_TRANSLATE_NOOP("Search", "\\C is not supported");

// Regular expressions see each line's start and end as ^ and $.
constexpr std::string_view MULTI_LINE_FLAG = "(?m)";

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts at `at` (< size), or 1: each byte
// of malformed text is a unit of its own.
qint64 unit_length(std::string_view text, qint64 at)
{
    const auto lead = static_cast<unsigned char>(text[size_t(at)]);
    if (lead < 0x80)
        return 1;
    qint64 length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 1;
    }
    if (at + length > qint64(text.size()))
        return 1;
    const auto second = static_cast<unsigned char>(text[size_t(at) + 1]);
    if (second < low || second > high)
        return 1;
    for (qint64 i = 2; i < length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[size_t(at + i)])))
            return 1;
    }
    return length;
}

// The start of the unit that holds the byte at `at` (< size).
qint64 unit_start(std::string_view text, qint64 at)
{
    for (qint64 back = 0; back <= 3 && at - back >= 0; ++back) {
        const qint64 lead = at - back;
        if (!is_continuation(static_cast<unsigned char>(text[size_t(lead)])))
            return lead + unit_length(text, lead) > at ? lead : at;
    }
    return at;
}

bool on_boundary(std::string_view text, qint64 at)
{
    return at <= 0 || at >= qint64(text.size()) || unit_start(text, at) == at;
}

// Where the walk goes on after a zero-length match at `at`: past one whole unit.
qint64 after_unit(std::string_view text, qint64 at)
{
    return at < qint64(text.size()) ? at + unit_length(text, at) : at + 1;
}

// The first unit boundary at or after `at`.
qint64 boundary_at_or_after(std::string_view text, qint64 at)
{
    const qint64 start = at < qint64(text.size()) ? unit_start(text, at) : at;
    return start == at ? at : start + unit_length(text, start);
}

// The code point of the unit at `at`, or none for a malformed byte.
std::optional<char32_t> code_point_at(std::string_view text, qint64 at)
{
    const qint64 length = unit_length(text, at);
    const auto lead = static_cast<unsigned char>(text[size_t(at)]);
    if (length == 1)
        return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    char32_t code = lead & (0x7F >> length);
    for (qint64 i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[size_t(at + i)]) & 0x3F);
    return code;
}

// A letter, a digit, or a combining mark, which belongs to the letter before it.
bool is_word_character(std::optional<char32_t> code)
{
    if (!code)
        return false;
    if (*code < 0x80)
        return QChar::isLetterOrNumber(*code);
    return QChar::isLetterOrNumber(*code) || QChar::isMark(*code);
}

bool word_before(std::string_view text, qint64 at)
{
    return at > 0 && is_word_character(code_point_at(text, unit_start(text, at - 1)));
}

bool word_after(std::string_view text, qint64 at)
{
    return at < qint64(text.size()) && is_word_character(code_point_at(text, at));
}

// The first point after `at` where a word may begin: after a character that is no part of
// a word.
qint64 next_word_start(std::string_view text, qint64 at)
{
    qint64 position = after_unit(text, at);
    while (position < qint64(text.size()) && word_before(text, position))
        position = after_unit(text, position);
    return position;
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

// True when matching `needle` with case ignored means only ASCII's own two cases of each
// letter: it is all ASCII, and has no k or s, which also match the Kelvin sign and the long s.
bool folds_as_ascii(std::string_view needle)
{
    return std::all_of(needle.begin(), needle.end(), [](char c) {
        const char lower = ascii_lower(c);
        return static_cast<unsigned char>(c) < 0x80 && lower != 'k' && lower != 's';
    });
}

// A literal over bytes, exactly or with ASCII letters in either case: candidates are the
// places where the first and the last byte match, sixteen at a time, each then compared whole.
class LiteralSearcher
{
public:
    LiteralSearcher(std::string_view needle, bool fold_ascii) : m_fold(fold_ascii)
    {
        m_needle.reserve(needle.size());
        for (const char c : needle)
            m_needle += fold_ascii ? ascii_lower(c) : c;
    }

    qint64 size() const { return qint64(m_needle.size()); }

    // The first occurrence starting in [from, limit), or -1.
    qint64 find(std::string_view text, qint64 from, qint64 limit) const
    {
        const qint64 size = this->size();
        const qint64 last_start = std::min(limit, qint64(text.size()) - size + 1);
        if (size == 0 || from >= last_start)
            return -1;
        const char *data = text.data();
        if (size == 1 && !m_fold) {
            const void *found = std::memchr(data + from, m_needle[0], size_t(last_start - from));
            return found ? static_cast<const char *>(found) - data : -1;
        }
        qint64 start = from;
#if defined(__SSE2__)
        const char first = m_needle.front();
        const char last = m_needle.back();
        // OR-ing 0x20 into a byte lowers an ASCII capital; the whole comparison sorts out the
        // other bytes that this lets through.
        const __m128i first_fold = _mm_set1_epi8(m_fold && is_ascii_letter(first) ? 0x20 : 0);
        const __m128i last_fold = _mm_set1_epi8(m_fold && is_ascii_letter(last) ? 0x20 : 0);
        const __m128i firsts = _mm_set1_epi8(first);
        const __m128i lasts = _mm_set1_epi8(last);
        for (; start + 16 <= last_start; start += 16) {
            const auto *at = reinterpret_cast<const __m128i *>(data + start);
            const auto *at_last = reinterpret_cast<const __m128i *>(data + start + size - 1);
            const __m128i heads = _mm_or_si128(_mm_loadu_si128(at), first_fold);
            const __m128i tails = _mm_or_si128(_mm_loadu_si128(at_last), last_fold);
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(heads, firsts), _mm_cmpeq_epi8(tails, lasts))));
            while (mask != 0) {
                const qint64 candidate = start + __builtin_ctz(mask);
                if (matches_at(data + candidate))
                    return candidate;
                mask &= mask - 1;
            }
        }
#endif
        for (; start < last_start; ++start) {
            if (matches_at(data + start))
                return start;
        }
        return -1;
    }

private:
    bool matches_at(const char *at) const
    {
        if (!m_fold)
            return std::memcmp(at, m_needle.data(), m_needle.size()) == 0;
        for (size_t i = 0; i < m_needle.size(); ++i) {
            if (ascii_lower(at[i]) != m_needle[i])
                return false;
        }
        return true;
    }

    std::string m_needle; // lowered when folding
    bool m_fold;
};

// True when `pattern` uses \C outside \Q...\E.
bool uses_single_byte_class(std::string_view pattern)
{
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '\\')
            continue;
        const char escaped = pattern[i + 1];
        if (escaped == 'C')
            return true;
        if (escaped == 'Q') {
            const size_t end = pattern.find("\\E", i + 2);
            if (end == std::string_view::npos)
                return false;
            i = end;
        }
        ++i;
    }
    return false;
}

// True unless `pattern` surely never matches a line end: it names none (no \n, no class or
// escape that holds one, no (?s) for the dot). Any doubt answers true.
bool may_match_line_end(std::string_view pattern)
{
    // Escapes that stand for a line end, or for classes or codes that may hold one.
    const auto escape_may = [](char escaped) {
        return std::string_view("nsDWPpx0123456789").find(escaped) != std::string_view::npos;
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\n')
            return true;
        if (c == '\\') {
            if (i + 1 == pattern.size() || escape_may(pattern[i + 1]))
                return true;
            if (pattern[i + 1] == 'Q') {
                // Quoted to \E or the end: only a line end itself matches one.
                const size_t end = pattern.find("\\E", i + 2);
                if (pattern.substr(i + 2, end == std::string_view::npos ? end : end - (i + 2))
                        .find('\n')
                    != std::string_view::npos)
                    return true;
                if (end == std::string_view::npos)
                    return false;
                i = end;
            }
            ++i;
        } else if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
            // Flags: (?s) lets the dot take line ends.
            for (size_t j = i + 2; j < pattern.size() && pattern[j] != ')' && pattern[j] != ':';
                 ++j) {
                if (pattern[j] == 's')
                    return true;
            }
        } else if (c == '[') {
            size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^')
                return true; // a negated class holds the line end unless it names it
            // A ] first is a member; a class ends at the next ]. `previous` is the member
            // before (a NUL is one too), or one of these.
            constexpr int NO_MEMBER = -2;
            constexpr int ESCAPE = -1; // whose value is not looked into
            int previous = NO_MEMBER;
            for (bool first = true; j < pattern.size() && (first || pattern[j] != ']');
                 ++j, first = false) {
                const char member = pattern[j];
                if (member == '\n' || (member == '[' && j + 1 < pattern.size()
                                        && pattern[j + 1] == ':'))
                    return true;
                if (member == '\\') {
                    if (j + 1 == pattern.size() || escape_may(pattern[j + 1]))
                        return true;
                    ++j;
                    previous = ESCAPE;
                    continue;
                }
                // A range from at most a line end to at least one, or from or to an escape.
                if (member == '-' && previous != NO_MEMBER && j + 1 < pattern.size()
                    && pattern[j + 1] != ']') {
                    const char to = pattern[j + 1];
                    if (previous == ESCAPE || to == '\\' || (previous <= '\n' && to >= '\n'))
                        return true;
                }
                previous = static_cast<unsigned char>(member);
            }
            i = j;
        }
    }
    return false;
}

// A literal that every match of an all-ASCII regular expression holds, with ASCII letters in
// either case, or nothing when there is none worth searching for first.
std::optional<LiteralSearcher> required_literal(std::string_view source,
                                                const RE2::Options &options)
{
    const bool ascii = std::all_of(source.begin(), source.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || may_match_line_end(source))
        return std::nullopt;
    re2::FilteredRE2 filter(REQUIRED_LITERAL_MIN_BYTES);
    int index = 0;
    if (filter.Add(re2::StringPiece(source.data(), source.size()), options, &index)
        != RE2::NoError)
        return std::nullopt;
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    // An atom without which the expression could not match is required; the longest wins.
    const std::string *best = nullptr;
    for (size_t i = 0; i < atoms.size(); ++i) {
        std::vector<int> others;
        for (size_t j = 0; j < atoms.size(); ++j) {
            if (j != i)
                others.push_back(int(j));
        }
        std::vector<int> potential;
        filter.AllPotentials(others, &potential);
        // With case ignored, a k or an s also matches a letter outside ASCII.
        const bool foldable = options.case_sensitive() || folds_as_ascii(atoms[i]);
        if (potential.empty() && foldable && (!best || atoms[i].size() > best->size()))
            best = &atoms[i];
    }
    if (!best)
        return std::nullopt;
    return LiteralSearcher(*best, true);
}

} // namespace

struct Pattern::Impl {
    Options options;
    std::string utf8;
    std::optional<LiteralSearcher> literal;
    std::unique_ptr<RE2> regex;
    // For a regular expression whose matches stay within a line and hold this literal: only
    // the lines with it are searched.
    std::optional<LiteralSearcher> required;
    QString error;

    // The regular expression's leftmost match in [from, end), `end` a line end or the text's.
    std::optional<Match> regex_next(std::string_view text, qint64 from, qint64 end) const
    {
        const re2::StringPiece piece(text.data(), text.size());
        while (from <= end) {
            re2::StringPiece found;
            if (!regex->Match(piece, size_t(from), size_t(end), RE2::UNANCHORED, &found, 1))
                return std::nullopt;
            const qint64 start = found.data() - text.data();
            // An empty match can fall inside a character (\B between two bytes of one).
            if (on_boundary(text, start))
                return Match{start, start + qint64(found.size())};
            from = boundary_at_or_after(text, start);
        }
        return std::nullopt;
    }

    // The first match at or after `from` lies in the first line from there with the required
    // literal, or in a later one: each look searches a few lines from there at once.
    std::optional<Match> prefiltered_next(std::string_view text, qint64 from, qint64 limit) const
    {
        const qint64 size = qint64(text.size());
        while (from < limit && from <= size) {
            const qint64 found = required->find(text, from, size);
            if (found < 0)
                return std::nullopt;
            qint64 start = found;
            while (start > from && text[size_t(start - 1)] != '\n')
                --start;
            const qint64 reach = std::min(size, found + PREFILTER_WINDOW_BYTES);
            const size_t line_end = text.find('\n', size_t(reach));
            const qint64 end = line_end == std::string_view::npos ? size : qint64(line_end);
            if (const std::optional<Match> match = regex_next(text, start, end))
                return match->start < limit ? match : std::nullopt;
            from = end + 1;
        }
        return std::nullopt;
    }

    // The leftmost match that starts in [from, limit), before the whole-word test; the match
    // may end past `limit`. A regular expression is searched to its match however far that is.
    std::optional<Match> raw_next(std::string_view text, qint64 from, qint64 limit) const
    {
        if (literal) {
            const qint64 start = literal->find(text, from, limit);
            if (start < 0)
                return std::nullopt;
            return Match{start, start + literal->size()};
        }
        if (required)
            return prefiltered_next(text, from, limit);
        const std::optional<Match> match = regex_next(text, from, qint64(text.size()));
        return match && match->start < limit ? match : std::nullopt;
    }

    // The first match that starts in [from, limit) and passes the whole-word test.
    std::optional<Match> next(std::string_view text, qint64 from, qint64 limit) const
    {
        while (from <= qint64(text.size()) && from < limit) {
            const std::optional<Match> match = raw_next(text, from, limit);
            if (!match || !options.whole_word)
                return match;
            const bool starts_word = !word_before(text, match->start);
            if (starts_word && !word_after(text, match->end))
                return match;
            // A later match can pass only where a word may begin.
            from = starts_word ? after_unit(text, match->start)
                               : next_word_start(text, match->start);
        }
        return std::nullopt;
    }
};

Pattern::Pattern(const QString &pattern, Options options) : d(std::make_unique<Impl>())
{
    d->options = options;
    d->utf8 = pattern.toStdString();
    if (d->utf8.empty())
        return;
    if (!options.regex && (options.match_case || folds_as_ascii(d->utf8))) {
        d->literal.emplace(d->utf8, !options.match_case);
        return;
    }
    if (options.regex && uses_single_byte_class(d->utf8)) {
        d->error = QCoreApplication::translate("Search", SINGLE_BYTE_ERROR);
        return;
    }
    RE2::Options re2_options;
    re2_options.set_encoding(RE2::Options::EncodingUTF8);
    re2_options.set_case_sensitive(options.match_case);
    re2_options.set_literal(!options.regex);
    re2_options.set_log_errors(false);
    re2_options.set_max_mem(REGEX_MEMORY_BYTES);
    const std::string source =
        options.regex ? std::string(MULTI_LINE_FLAG) + d->utf8 : d->utf8;
    d->regex = std::make_unique<RE2>(source, re2_options);
    if (d->regex->ok()) {
        if (options.regex)
            d->required = required_literal(source, re2_options);
        return;
    }
    std::string fragment = d->regex->error_arg();
    if (fragment.compare(0, MULTI_LINE_FLAG.size(), MULTI_LINE_FLAG) == 0)
        fragment.erase(0, MULTI_LINE_FLAG.size());
    d->error = error_text(d->regex->error_code());
    if (!fragment.empty() && fragment != d->utf8)
        d->error += QStringLiteral(": ") + QString::fromStdString(fragment);
    d->regex.reset();
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern &&other) noexcept = default;
Pattern &Pattern::operator=(Pattern &&other) noexcept = default;

const Options &Pattern::options() const
{
    return d->options;
}

bool Pattern::empty() const
{
    return d->utf8.empty();
}

bool Pattern::fixed_length() const
{
    return d->literal.has_value();
}

bool Pattern::valid() const
{
    return d->error.isEmpty();
}

QString Pattern::error() const
{
    return d->error;
}

std::optional<Match> Pattern::next(std::string_view text, qint64 from) const
{
    if (empty() || !valid())
        return std::nullopt;
    return d->next(text, boundary_at_or_after(text, std::max<qint64>(from, 0)),
                   qint64(text.size()) + 1);
}

std::optional<Match> Pattern::previous(std::string_view text, qint64 before) const
{
    if (empty() || !valid())
        return std::nullopt;
    const qint64 size = qint64(text.size());
    before = std::min(before, size + 1);
    qint64 window = FIRST_BACKWARD_WINDOW_BYTES;
    qint64 window_end = before;
    while (window_end > 0) {
        qint64 window_start = std::max<qint64>(0, window_end - window);
        if (window_start > 0) {
            // Begin at a line's start when one is close.
            const qint64 look_from = std::max<qint64>(0, window_start - LINE_START_LOOKBACK_BYTES);
            const std::string_view behind = text.substr(size_t(look_from),
                                                        size_t(window_start - look_from));
            const size_t line_end = behind.rfind('\n');
            window_start = line_end == std::string_view::npos
                ? boundary_at_or_after(text, window_start)
                : look_from + qint64(line_end) + 1;
        }
        std::optional<Match> last;
        qint64 from = window_start;
        while (const std::optional<Match> match = d->next(text, from, window_end)) {
            last = match;
            from = match->end > match->start ? match->end : after_unit(text, match->start);
        }
        if (last)
            return last;
        window_end = window_start;
        window *= BACKWARD_WINDOW_GROWTH;
    }
    return std::nullopt;
}

std::string Pattern::replacement_for(std::string_view text, const Match &match,
                                     std::string_view replacement) const
{
    std::string result;
    append_replacement(result, text, match, replacement);
    return result;
}

void Pattern::append_replacement(std::string &out, std::string_view text, const Match &match,
                                 std::string_view replacement) const
{
    if (!d->options.regex || !d->regex) {
        out.append(replacement);
        return;
    }
    std::array<re2::StringPiece, REPLACEMENT_GROUPS> groups;
    const int wanted = std::min(REPLACEMENT_GROUPS, d->regex->NumberOfCapturingGroups() + 1);
    const re2::StringPiece piece(text.data(), text.size());
    if (!d->regex->Match(piece, size_t(match.start), size_t(match.end), RE2::ANCHOR_BOTH,
                         groups.data(), wanted)) {
        groups = {};
        groups[0] = piece.substr(size_t(match.start), size_t(match.end - match.start));
    }
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c != '\\' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const char escaped = replacement[++i];
        if (escaped >= '0' && escaped <= '9') {
            const re2::StringPiece &group = groups[size_t(escaped - '0')];
            out.append(group.data(), group.size());
        } else if (escaped == '\\') {
            out += '\\';
        } else if (escaped == 'n') {
            out += '\n';
        } else if (escaped == 't') {
            out += '\t';
        } else {
            out += '\\';
            out += escaped;
        }
    }
}

std::optional<Found> find(const Pattern &pattern, std::string_view text, Match selection,
                          Direction direction)
{
    const qint64 size = qint64(text.size());
    if (direction == Direction::forward) {
        std::optional<Match> match = pattern.next(text, selection.end);
        if (match && *match == selection)
            match = pattern.next(text, after_unit(text, selection.end));
        if (match)
            return Found{*match, false};
        match = pattern.next(text, 0);
        return match ? std::optional<Found>(Found{*match, true}) : std::nullopt;
    }
    std::optional<Match> match = pattern.previous(text, selection.start);
    if (match)
        return Found{*match, false};
    match = pattern.previous(text, size + 1);
    return match ? std::optional<Found>(Found{*match, true}) : std::nullopt;
}

struct Tally::Impl {
    qint64 total = 0;
    // The start of match 0, TALLY_CHECKPOINT_SPACING, 2 * TALLY_CHECKPOINT_SPACING, ...
    std::vector<qint64> checkpoints;

    void add(qint64 start)
    {
        if (total % TALLY_CHECKPOINT_SPACING == 0)
            checkpoints.push_back(start);
        ++total;
    }
};

struct Walker {
    // The walk over `text` from `from`: each match that starts before `limit` goes to `visit`,
    // until it returns false. Between matches, and every STOP_CHECK_BYTES of a literal scan,
    // `stop` is read. Returns where the walk goes on from, at least `limit` when it got there,
    // or -1 when stopped.
    template<typename Visit>
    static qint64 walk(const Pattern &pattern, std::string_view text, qint64 from, qint64 limit,
                       const std::atomic<bool> *stop, Visit &&visit)
    {
        const Pattern::Impl &impl = *pattern.d;
        limit = std::min(limit, qint64(text.size()) + 1);
        while (from < limit) {
            if (stop && stop->load(std::memory_order_relaxed))
                return -1;
            // A literal scan is cut into slices; a regular expression searches to its match.
            const qint64 slice_end = impl.literal ? std::min(limit, from + STOP_CHECK_BYTES) : limit;
            const std::optional<Match> match = impl.next(text, from, slice_end);
            if (!match) {
                from = slice_end;
                continue;
            }
            from = match->end > match->start ? match->end : after_unit(text, match->start);
            if (!visit(*match))
                break;
        }
        return from;
    }

    // Adds to `tally` the walk's matches that start before `limit`, at `offset` in the text
    // that `text` is part of.
    static qint64 add_walk(const Pattern &pattern, std::string_view text, qint64 from,
                           qint64 limit, const std::atomic<bool> &stop, Tally::Impl &tally,
                           qint64 offset)
    {
        return walk(pattern, text, from, limit, &stop, [&](const Match &match) {
            tally.add(offset + match.start);
            return true;
        });
    }

    static qint64 needle_size(const Pattern &pattern) { return pattern.d->literal->size(); }

    static Tally tally(std::shared_ptr<const Tally::Impl> impl)
    {
        Tally tally;
        tally.d = std::move(impl);
        return tally;
    }
};

qint64 Tally::total() const
{
    return d ? d->total : 0;
}

qint64 Tally::rank(const Pattern &pattern, std::string_view text, qint64 start) const
{
    if (!d || d->checkpoints.empty())
        return 0;
    const auto after = std::upper_bound(d->checkpoints.begin(), d->checkpoints.end(), start);
    if (after == d->checkpoints.begin())
        return 1;
    const qint64 checkpoint = qint64(after - d->checkpoints.begin()) - 1;
    qint64 place = checkpoint * TALLY_CHECKPOINT_SPACING;
    bool reached = false;
    Walker::walk(pattern, text, d->checkpoints[size_t(checkpoint)], WHOLE_TEXT, nullptr,
                 [&](const Match &match) {
                     ++place;
                     reached = match.start >= start;
                     return !reached;
                 });
    return reached ? place : 0;
}

std::optional<Tally> count(const Pattern &pattern, std::string_view text,
                           const std::atomic<bool> &stop)
{
    auto impl = std::make_shared<Tally::Impl>();
    if (!pattern.empty() && pattern.valid()
        && Walker::add_walk(pattern, text, 0, WHOLE_TEXT, stop, *impl, 0) < 0)
        return std::nullopt;
    return Walker::tally(std::move(impl));
}

std::optional<Tally> count(const Pattern &pattern, std::string_view before,
                           std::string_view after, const std::atomic<bool> &stop)
{
    Q_ASSERT(pattern.fixed_length());
    if (after.empty() || before.empty() || pattern.empty())
        return count(pattern, before.empty() ? after : before, stop);
    auto impl = std::make_shared<Tally::Impl>();
    const qint64 gap = qint64(before.size());
    const qint64 size = gap + qint64(after.size());
    const qint64 needle = Walker::needle_size(pattern);
    constexpr qint64 context = GAP_CONTEXT_BYTES;
    // The matches wholly before the gap whose neighbours are before it too.
    const qint64 before_limit = gap - needle - context + 1;
    qint64 from = 0;
    if (before_limit > 0) {
        from = Walker::add_walk(pattern, before, 0, before_limit, stop, *impl, 0);
        if (from < 0)
            return std::nullopt;
    }
    // Those that start near the gap, in a copy of the few bytes either side of it: a match
    // there needs its neighbours' code points besides its own bytes.
    const qint64 seam_start = std::max<qint64>(0, from - context);
    const qint64 seam_end = std::min(size, gap + context + needle + context);
    std::string seam(before.substr(size_t(seam_start)));
    seam.append(after.substr(0, size_t(seam_end - gap)));
    const bool seam_ends_text = seam_end == size;
    from = Walker::add_walk(pattern, seam, from - seam_start,
                            seam_ends_text ? WHOLE_TEXT : gap + context - seam_start, stop,
                            *impl, seam_start);
    if (from < 0)
        return std::nullopt;
    // The rest, after the gap.
    if (!seam_ends_text) {
        const qint64 after_from = std::max(seam_start + from, gap + context) - gap;
        if (Walker::add_walk(pattern, after, after_from, WHOLE_TEXT, stop, *impl, gap) < 0)
            return std::nullopt;
    }
    return Walker::tally(std::move(impl));
}

std::string_view Replacements::replacement(size_t i) const
{
    if (ends.empty())
        return bytes;
    const size_t start = i == 0 ? 0 : size_t(ends[i - 1]);
    return std::string_view(bytes).substr(start, size_t(ends[i]) - start);
}

Replacements replacements(const Pattern &pattern, std::string_view text,
                          std::string_view replacement, qint64 caret)
{
    Replacements found;
    found.position = caret;
    if (pattern.empty() || !pattern.valid())
        return found;
    // Only a regular expression's replacements differ from one match to the next.
    const bool same_for_all = !pattern.options().regex;
    if (same_for_all)
        found.bytes = std::string(replacement);
    qint64 growth = 0; // bytes the text has gained by the matches so far
    bool caret_placed = false;
    Walker::walk(pattern, text, 0, WHOLE_TEXT, nullptr, [&](const Match &match) {
        if (!caret_placed && caret < match.end) {
            // Before a match, or inside one: the caret stays where it was, or goes to the start
            // of the match's replacement.
            found.position = std::min(caret, match.start) + growth;
            caret_placed = true;
        }
        found.matches.push_back(match);
        const qint64 before = qint64(found.bytes.size());
        if (!same_for_all) {
            pattern.append_replacement(found.bytes, text, match, replacement);
            found.ends.push_back(qint64(found.bytes.size()));
        }
        const qint64 replacement_size =
            same_for_all ? qint64(replacement.size()) : qint64(found.bytes.size()) - before;
        growth += replacement_size - (match.end - match.start);
        return true;
    });
    if (!caret_placed)
        found.position = caret + growth;
    return found;
}

Replaced replace_all(const Pattern &pattern, std::string_view text, std::string_view replacement,
                     qint64 caret)
{
    const Replacements found = replacements(pattern, text, replacement, caret);
    Replaced replaced;
    replaced.position = found.position;
    replaced.count = found.count();
    if (found.matches.empty())
        return replaced;
    replaced.start = found.matches.front().start;
    replaced.end = found.matches.back().end;
    qint64 copied = replaced.start; // the old text up to here is in replaced.text or before it
    for (size_t i = 0; i < found.matches.size(); ++i) {
        const Match &match = found.matches[i];
        replaced.text.append(text.data() + copied, size_t(match.start - copied));
        replaced.text.append(found.replacement(i));
        copied = match.end;
    }
    return replaced;
}

} // namespace quillet::search

// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"

#include <re2/re2.h>

#include <QChar>
#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstring>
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
// The tally keeps the start of every this-many-th match, so rank() walks at most this many.
constexpr qint64 TALLY_CHECKPOINT_SPACING = 1024;
// RE2's memory for its automata: past it RE2 only goes on more slowly.
constexpr int64_t REGEX_MEMORY_BYTES = int64_t(64) << 20;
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

// Boyer-Moore-Horspool over bytes, for a case-sensitive literal; one byte goes to memchr.
class LiteralSearcher
{
public:
    explicit LiteralSearcher(std::string needle) : m_needle(std::move(needle))
    {
        const qint64 size = qint64(m_needle.size());
        m_shift.fill(size);
        for (qint64 i = 0; i + 1 < size; ++i)
            m_shift[static_cast<unsigned char>(m_needle[size_t(i)])] = size - 1 - i;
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
        if (size == 1) {
            const void *found = std::memchr(data + from, m_needle[0], size_t(last_start - from));
            return found ? static_cast<const char *>(found) - data : -1;
        }
        const char last = m_needle[size_t(size - 1)];
        const char *needle = m_needle.data();
        qint64 start = from;
        while (start < last_start) {
            const char tail = data[start + size - 1];
            if (tail == last && std::memcmp(data + start, needle, size_t(size - 1)) == 0)
                return start;
            start += m_shift[static_cast<unsigned char>(tail)];
        }
        return -1;
    }

private:
    std::string m_needle;
    std::array<qint64, 256> m_shift{};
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

} // namespace

struct Pattern::Impl {
    Options options;
    std::string utf8;
    std::optional<LiteralSearcher> literal;
    std::unique_ptr<RE2> regex;
    QString error;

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
        const re2::StringPiece piece(text.data(), text.size());
        while (from <= qint64(text.size())) {
            re2::StringPiece found;
            if (!regex->Match(piece, size_t(from), text.size(), RE2::UNANCHORED, &found, 1))
                return std::nullopt;
            const qint64 start = found.data() - text.data();
            if (start >= limit)
                return std::nullopt;
            // An empty match can fall inside a character (\B between two bytes of one).
            if (on_boundary(text, start))
                return Match{start, start + qint64(found.size())};
            from = boundary_at_or_after(text, start);
        }
        return std::nullopt;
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
    if (options.match_case && !options.regex) {
        d->literal.emplace(d->utf8);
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
    if (d->regex->ok())
        return;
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
    if (!d->options.regex || !d->regex)
        return std::string(replacement);
    std::array<re2::StringPiece, REPLACEMENT_GROUPS> groups;
    const int wanted = std::min(REPLACEMENT_GROUPS, d->regex->NumberOfCapturingGroups() + 1);
    const re2::StringPiece piece(text.data(), text.size());
    if (!d->regex->Match(piece, size_t(match.start), size_t(match.end), RE2::ANCHOR_BOTH,
                         groups.data(), wanted)) {
        groups = {};
        groups[0] = piece.substr(size_t(match.start), size_t(match.end - match.start));
    }
    std::string result;
    result.reserve(replacement.size());
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c != '\\' || i + 1 == replacement.size()) {
            result += c;
            continue;
        }
        const char escaped = replacement[++i];
        if (escaped >= '0' && escaped <= '9') {
            const re2::StringPiece &group = groups[size_t(escaped - '0')];
            result.append(group.data(), group.size());
        } else if (escaped == '\\') {
            result += '\\';
        } else if (escaped == 'n') {
            result += '\n';
        } else if (escaped == 't') {
            result += '\t';
        } else {
            result += '\\';
            result += escaped;
        }
    }
    return result;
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

struct Walker {
    // The walk's matches from `from` on, each given to `visit` until it returns false; between
    // matches, and every STOP_CHECK_BYTES of a literal scan, `stop` is read. False when stopped.
    template<typename Visit>
    static bool walk(const Pattern &pattern, std::string_view text, qint64 from,
                     const std::atomic<bool> *stop, Visit &&visit)
    {
        const Pattern::Impl &impl = *pattern.d;
        const qint64 end = qint64(text.size()) + 1;
        while (from < end) {
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
            // A literal scan is cut into slices; a regular expression searches to its match.
            const qint64 limit = impl.literal ? std::min(end, from + STOP_CHECK_BYTES) : end;
            const std::optional<Match> match = impl.next(text, from, limit);
            if (!match) {
                from = limit;
                continue;
            }
            if (!visit(*match))
                return true;
            from = match->end > match->start ? match->end : after_unit(text, match->start);
        }
        return true;
    }
};

struct Tally::Impl {
    qint64 total = 0;
    // The start of match 0, TALLY_CHECKPOINT_SPACING, 2 * TALLY_CHECKPOINT_SPACING, ...
    std::vector<qint64> checkpoints;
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
    Walker::walk(pattern, text, d->checkpoints[size_t(checkpoint)], nullptr, [&](const Match &match) {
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
    if (!pattern.empty() && pattern.valid()) {
        const bool finished = Walker::walk(pattern, text, 0, &stop, [&](const Match &match) {
            if (impl->total % TALLY_CHECKPOINT_SPACING == 0)
                impl->checkpoints.push_back(match.start);
            ++impl->total;
            return true;
        });
        if (!finished)
            return std::nullopt;
    }
    Tally tally;
    tally.d = std::move(impl);
    return tally;
}

Replaced replace_all(const Pattern &pattern, std::string_view text, std::string_view replacement,
                     qint64 caret)
{
    Replaced replaced;
    replaced.position = caret;
    if (pattern.empty() || !pattern.valid())
        return replaced;
    const bool literal_replacement = !pattern.options().regex;
    qint64 copied = 0; // the old text up to here is in replaced.text or before it
    bool caret_placed = false;
    Walker::walk(pattern, text, 0, nullptr, [&](const Match &match) {
        if (replaced.count == 0) {
            replaced.start = match.start;
            copied = match.start;
            // Enough for every byte that follows when no replacement is longer than its match.
            replaced.text.reserve(text.size() - size_t(match.start));
        }
        if (!caret_placed && caret < match.end) {
            // Before a match, or inside one: the caret stays where it was, or goes to the start
            // of the match's replacement.
            const qint64 kept = std::min(caret, match.start);
            replaced.position = replaced.start + qint64(replaced.text.size()) + (kept - copied);
            caret_placed = true;
        }
        replaced.text.append(text.data() + copied, size_t(match.start - copied));
        if (literal_replacement)
            replaced.text.append(replacement);
        else
            replaced.text += pattern.replacement_for(text, match, replacement);
        copied = match.end;
        ++replaced.count;
        return true;
    });
    if (replaced.count == 0)
        return replaced;
    replaced.end = copied;
    if (!caret_placed)
        replaced.position = caret + (qint64(replaced.text.size()) - (replaced.end - replaced.start));
    return replaced;
}

} // namespace quillet::search

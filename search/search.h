// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The search engine: plain functions over the document's own UTF-8 bytes, with no widget, so
// the find bar only drives it. Offsets are byte offsets into the text each call is given; no
// match starts or ends inside a UTF-8 sequence.
namespace quillet::search {

struct Options {
    bool match_case = false; // else Unicode's simple case folding, as RE2's
    bool whole_word = false; // bounded by Unicode letters, digits and combining marks
    // RE2's syntax, with ^ and $ at every line's start and end: a linear-time engine, so no
    // pattern can hang the editor.
    bool regex = false;
};

// The bytes [start, end) of one match; start == end for a zero-length match.
struct Match {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const Match &other) const
    {
        return start == other.start && end == other.end;
    }
};

// A pattern compiled once for many searches.
class Pattern
{
public:
    Pattern(const QString &pattern, Options options);
    ~Pattern();
    Pattern(Pattern &&other) noexcept;
    Pattern &operator=(Pattern &&other) noexcept;

    const Options &options() const;
    // An empty pattern matches nothing.
    bool empty() const;
    // True when every match is as many bytes long as the pattern: a search for text as typed,
    // with case kept, or ignored where that changes no byte's length (ASCII without k and s,
    // which also match the Kelvin sign and the long s). count() then reads a text in pieces.
    bool fixed_length() const;
    // False for a regular expression that does not compile; error() then says why, in words
    // for the result label.
    bool valid() const;
    QString error() const;

    // The first match starting at or after `from`, without wrapping.
    std::optional<Match> next(std::string_view text, qint64 from) const;
    // The last match that starts before `before`, without wrapping: the last of a walk (see
    // Tally) begun at a line's start a little before it, so that it costs in proportion to
    // how far back the match is. Where matches never overlap, that is the walk's own.
    std::optional<Match> previous(std::string_view text, qint64 before) const;
    // What replaces `match`: `replacement` as it stands for a literal pattern; for a regular
    // expression \0 to \9 stand for the groups, \\ for a backslash, \n for a line end and \t
    // for a tab.
    std::string replacement_for(std::string_view text, const Match &match,
                                std::string_view replacement) const;
    // The same, added to the end of `out`.
    void append_replacement(std::string &out, std::string_view text, const Match &match,
                            std::string_view replacement) const;

private:
    friend struct Walker;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Find Next and Find Previous from the current selection: forward, the first match at or after
// the selection's end that is not the selection itself; backward, the last one before its start;
// each goes round the text's end or start when there is none on that side.
enum class Direction { forward, backward };
struct Found {
    Match match;
    bool wrapped = false;
};
std::optional<Found> find(const Pattern &pattern, std::string_view text, Match selection,
                          Direction direction);

// The matches of one left-to-right walk over the whole text: each starts at or after the end of
// the one before, and after a zero-length match the walk moves on by one code point. Counted
// exactly, however many there are; the tally keeps enough to rank any match cheaply.
class Tally
{
public:
    qint64 total() const;
    // The 1-based place in the walk of the match starting at `start` (or of the first one after
    // it), 0 when there is none; `text` must be the text counted.
    qint64 rank(const Pattern &pattern, std::string_view text, qint64 start) const;

    struct Impl; // what the counts hold, known to the engine alone

private:
    friend struct Walker;
    std::shared_ptr<const Impl> d;
};
// Counts the walk's matches; `stop` is read every so often, and nothing is returned once it
// is set.
std::optional<Tally> count(const Pattern &pattern, std::string_view text,
                           const std::atomic<bool> &stop);
// The same count of the text made of `before` and then `after` (a buffer's two sides of its
// gap), read where they lie, for a pattern of fixed_length(); its tally ranks in the text
// joined.
std::optional<Tally> count(const Pattern &pattern, std::string_view before,
                           std::string_view after, const std::atomic<bool> &stop);

// Replace All, found before anything is edited: each of the walk's matches and what replaces
// it, held compactly (a range per match and the replacements' bytes in one buffer), so that the
// text can be edited match by match rather than rebuilt. `position` is where `caret` in the old
// text lands in the new: where it was, moved by the replacements before it, or at the start of
// the replacement of a match it was inside.
struct Replacements {
    std::vector<Match> matches;
    // The replacements one after another, `ends[i]` where match i's ends; when every match has
    // the same one (a literal pattern), it is there once and `ends` is empty.
    std::string bytes;
    std::vector<qint64> ends;
    qint64 position = 0;

    qint64 count() const { return qint64(matches.size()); }
    std::string_view replacement(size_t i) const;
};
Replacements replacements(const Pattern &pattern, std::string_view text,
                          std::string_view replacement, qint64 caret);

// The text Replace All makes of the walk's `count` matches: the bytes [start, end) of the text
// give way to `text`, assembled once; `position` as above. The reference for the edits that
// replacements() describes.
struct Replaced {
    qint64 start = 0;
    qint64 end = 0;
    std::string text;
    qint64 count = 0;
    qint64 position = 0;
};
Replaced replace_all(const Pattern &pattern, std::string_view text, std::string_view replacement,
                     qint64 caret);

} // namespace quillet::search

// SPDX-License-Identifier: GPL-3.0-or-later
// The search engine on its own: matches, Find Next and Previous, counts, replacements.
#include "search/search.h"

#include <QTest>

#include <string>

using namespace quillet::search;

namespace {

// "1-3 4-6": the byte ranges of the matches.
QString ranges(const std::vector<Match> &matches)
{
    // The end is exclusive and offsets count UTF-8 bytes, not characters. No matches give an empty
    // string, which is what rows that expect nothing compare with.
    QStringList parts;
    for (const Match &match : matches)
        parts << QStringLiteral("%1-%2").arg(match.start).arg(match.end);
    return parts.join(QLatin1Char(' '));
}

// Fills Options by position: Match Case, Whole Word, Regular Expression. A letter that is absent
// leaves its option off, and the order of the letters does not matter, so "rc" and "cr" are the
// same.
Options options_from(const QString &flags)
{
    return Options{flags.contains(QLatin1Char('c')), flags.contains(QLatin1Char('w')),
                   flags.contains(QLatin1Char('r'))};
}

// Collects matches by calling next() repeatedly, as a reference for the other ways of finding and
// counting them.
std::vector<Match> forward_walk(const Pattern &pattern, std::string_view text)
{
    std::vector<Match> matches;
    qint64 from = 0;
    while (const std::optional<Match> match = pattern.next(text, from)) {
        matches.push_back(*match);
        // Each match starts after the one before, so a text of n bytes has at most n + 1 of them,
        // counting an empty one at the end. More than that means next() is not moving on, and the
        // test should fail instead of hanging.
        if (matches.size() > text.size() + 1)
            break; // the walk does not end: the comparison fails
        // After an empty match the walk must step on by a byte or it would find the same one
        // forever. With "a*" on "baac" it finds 0-0, goes on from 1 to find 1-3, then 3-3 from 3
        // and 4-4 from 4, and ends at 5, past the text. The step may land inside a character;
        // next() has to cope with that.
        from = match->end > match->start ? match->end : match->start + 1;
    }
    return matches;
}

// Puts the single replaced stretch back between the untouched text on either side: start 4, end 9
// and the text "X" turn "say hello" into "say X". With a count of zero the stretch is not
// consulted at all.
std::string applied(std::string_view text, const Replaced &replaced)
{
    if (replaced.count == 0)
        return std::string(text);
    return std::string(text.substr(0, size_t(replaced.start))) + replaced.text
        + std::string(text.substr(size_t(replaced.end)));
}

// The edits replacements() describes, made one match at a time from the last to the first.
std::string edited(std::string_view text, const Replacements &found)
{
    std::string result(text);
    // Going backward keeps the offsets of the matches still to come valid, whatever the length of
    // the replacement. In "cat and Cat." the match at 8-11 is changed first, which leaves 0-3
    // where it was. The test comes before the decrement, so an unsigned index is fine even for an
    // empty list.
    for (size_t i = found.matches.size(); i-- > 0;) {
        const Match &match = found.matches[i];
        result.replace(size_t(match.start), size_t(match.end - match.start),
                       found.replacement(i));
    }
    return result;
}

// For the counts that are to run to their end; count() takes a flag through which it can be told
// to stop.
const std::atomic<bool> never_stop{false};

} // namespace

// Most slots come in pairs, the _data one supplying rows for the test of the same name. The tests
// keep their state in local variables, so they do not depend on their order.
class TestSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Flags: c = Match Case, w = Whole Word, r = Regular Expression.
    void matches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("text");
        // Written in the form that ranges() produces, so a row can list several matches in one
        // string.
        QTest::addColumn<QString>("expected");

        QTest::newRow("literal") << "ab" << "c" << "xabyab" << "1-3 4-6";
        QTest::newRow("at the start and the end") << "ab" << "c" << "abxab" << "0-2 3-5";
        QTest::newRow("case kept") << "AB" << "c" << "ab AB" << "3-5";
        QTest::newRow("case ignored") << "AB" << "" << "ab Ab aB" << "0-2 3-5 6-8";
        // The next search starts where the last match ended, so overlapping matches at 1-3 and 3-5
        // are not reported and the fifth letter stays unmatched.
        QTest::newRow("self-overlapping") << "aa" << "c" << "aaaaa" << "0-2 2-4";
        // Each accented letter takes two bytes, so the second match starts at 3, after the two
        // bytes of the first and a space.
        QTest::newRow("É finds é") << "\u00C9" << "" << "\u00E9 \u00C9 e" << "0-2 3-5";
        QTest::newRow("σ finds Σ and ς") << "\u03C3" << "" << "\u03A3\u03C2" << "0-2 2-4";
        // The match is three bytes long though the pattern has one, so a match's length cannot be
        // taken from the pattern when case is ignored.
        QTest::newRow("K finds the Kelvin sign") << "k" << "" << "\u212A" << "0-3";
        // Ignoring case pairs single characters only. The two-byte ß and the space put the real
        // match at 3.
        QTest::newRow("ss does not find ß") << "ss" << "" << "\u00DF ss" << "3-5";
        QTest::newRow("中") << "\u4E2D" << "c" << "a\u4E2Db\u4E2D" << "1-4 5-8";
        QTest::newRow("😀") << "\U0001F600" << "" << "\U0001F600x\U0001F600" << "0-4 5-9";
        // The mark is a code point of its own and takes two bytes, so the match runs from the e at
        // 3 to 6.
        QTest::newRow("combining mark") << "E\u0301" << "" << "cafe\u0301" << "3-6";
        QTest::newRow("across a line end") << "b\nc" << "c" << "ab\ncd" << "1-4";
        QTest::newRow("across a line end, regex") << "b\\nc" << "r" << "ab\ncd" << "1-4";
        QTest::newRow("dot stays in its line") << "a.c" << "r" << "abc a\nc" << "0-3";
        QTest::newRow("regex, case ignored") << "[\u00C9]+" << "r" << "\u00E9\u00C9" << "0-4";
        QTest::newRow("regex digits") << "\\d+" << "rc" << "a12b345" << "1-3 4-7";
        // Both matches lie across a multiple of sixteen: the first covers bytes 15 to 17 and the
        // second 31 to 33. A scan that looked at each block by itself would miss them.
        QTest::newRow("case ignored, across blocks of sixteen")
            << "Abc" << "" << "xxxxxxxxxxxxxxxaBCxxxxxxxxxxxxxABcxx" << "15-18 31-34";
        // A regular expression that holds a literal and stays in its line: searched from
        // where that literal is.
        QTest::newRow("regex holding a literal") << "[A-Z][a-z]+ing" << "rc"
                                                 << "Walking talking\nSinging" << "0-7 16-23";
        // The match begins 5000 bytes before the literal "bcd", so a search guided by the literal
        // has to look back that far for the start.
        QTest::newRow("regex holding a literal, far into its match")
            << "a+bcd" << "rc" << QString(5000, u'a') + "bcd" << "0-5003";
        // The first FOO! follows an x, so there is no word boundary before it. Finding the literal
        // alone is not enough; the whole expression has to hold there.
        QTest::newRow("regex holding a literal, case ignored")
            << "\\bfoo!" << "r" << "xFOO! Foo!" << "6-10";
        // The Kelvin sign stands for the k, so the bytes of "kelvin!" do not occur in the text in
        // either case. Three bytes for the sign and six for the rest make 9.
        QTest::newRow("regex holding a k, case ignored") << "kelvin!" << "r" << "\u212Aelvin!"
                                                         << "0-9";
        // The literal and the rest of the match are 5000 line ends apart. "sing" ends at 4, the W
        // is at 5004, and so the match is 1-5005. The rows below reach across the line ends in
        // different ways, and a search confined to the literal's line would miss each of them.
        const QString far_apart = "sing" + QString(5000, u'\n') + "Word";
        QTest::newRow("regex holding a literal, across line ends")
            << "ing\\s+W" << "rc" << far_apart << "1-5005";
        // The line end lies inside the range from tab to carriage return, though the pattern does
        // not name it.
        QTest::newRow("regex holding a literal, a range with the line end")
            << "ing[\t-\r]+W" << "rc" << far_apart << "1-5005";
        // The pattern is pieced together because a NUL inside a plain string literal would end it
        // there when it is turned into a QString.
        QTest::newRow("regex holding a literal, a range from a NUL")
            << QStringLiteral("ing[") + QChar(0) + QStringLiteral("-z]+W") << "rc" << far_apart
            << "1-5005";
        QTest::newRow("regex holding a literal, a range from an escape")
            << "ing[\\t-z]+W" << "rc" << far_apart << "1-5005";
        // The dot and the bracket stand for themselves here. Read as an expression, the dot would
        // also accept the b in "abc(".
        QTest::newRow("literal that looks like a regex") << "a.c(" << "" << "abc(a.c(" << "4-8";

        QTest::newRow("whole word") << "cat" << "cw" << "cat concat cats cat" << "0-3 16-19";
        // Letters outside ASCII count as part of a word, so the first two "cat" are rejected. The
        // third follows é, "cat", a space, "cat", 中 and a space: 2 + 3 + 1 + 3 + 3 + 1 = 13.
        QTest::newRow("whole word, Unicode letters")
            << "cat" << "cw" << "\u00E9cat cat\u4E2D cat" << "13-16";
        // A digit continues a word and a hyphen does not, so only the second one stands alone.
        QTest::newRow("whole word, digits and punctuation")
            << "cat" << "w" << "cat2 -CAT" << "6-9";
        // The mark belongs to the letter before it, so the first "cafe" does not end at a word's
        // edge.
        QTest::newRow("whole word, combining mark")
            << "cafe" << "cw" << "cafe\u0301 cafe" << "7-11";
        QTest::newRow("whole word, regex") << "c\\w+" << "rcw" << "ccat cat xcat" << "0-4 5-8";

        // An empty pattern finds nothing, unlike an expression that can match the empty string, as
        // in the rows below.
        QTest::newRow("empty pattern") << "" << "" << "abc" << "";
        QTest::newRow("empty text") << "a" << "" << "" << "";
        // The anchors hold at each line and not just at the ends of the text.
        QTest::newRow("line starts") << "^" << "r" << "ab\ncd" << "0-0 3-3";
        QTest::newRow("line ends") << "$" << "r" << "ab\ncd" << "2-2 5-5";
        QTest::newRow("word boundaries") << "\\b" << "r" << "ab cd" << "0-0 2-2 3-3 5-5";
        QTest::newRow("a*") << "a*" << "r" << "baac" << "0-0 1-3 3-3 4-4";
        // The characters take 2, 3 and 4 bytes, so the empty matches fall at 0, 2, 5 and 9, and
        // none inside a character.
        QTest::newRow("zero-length steps a code point")
            << "x*" << "r" << "\u00E9\u4E2D\U0001F600" << "0-0 2-2 5-5 9-9";
        // The é takes bytes 1 and 2. Offset 2 is inside it and must not be reported. Offset 1 is a
        // boundary, because \b does not take é for a word character, unlike Whole Word above. That
        // leaves the end of the text.
        QTest::newRow("no empty match inside a character") << "\\B" << "r" << "a\u00E9" << "3-3";
    }

    void matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, flags);
        QFETCH(QString, text);
        QFETCH(QString, expected);

        const Pattern compiled(pattern, options_from(flags));
        QVERIFY2(compiled.valid(), qPrintable(compiled.error()));
        QCOMPARE(compiled.empty(), pattern.isEmpty());
        const std::string utf8 = text.toStdString();
        const std::vector<Match> walk = forward_walk(compiled, utf8);
        QCOMPARE(ranges(walk), expected);

        // Backward, the same matches in reverse.
        std::vector<Match> backward;
        // previous() finds a match that starts before the given offset, so the first call has to
        // ask from one past the end to reach an empty match at the very end.
        qint64 before = qint64(utf8.size()) + 1;
        while (const std::optional<Match> match = compiled.previous(utf8, before)) {
            // Matches arrive last first; inserting at the front puts them in the order that the
            // expected string uses.
            backward.insert(backward.begin(), *match);
            before = match->start;
        }
        QCOMPARE(ranges(backward), expected);

        // The count, and each match's rank in it.
        const std::optional<Tally> tally = count(compiled, utf8, never_stop);
        // count() gives no tally at all when it is stopped, so having one shows that it ran to its
        // end.
        QVERIFY(tally);
        QCOMPARE(tally->total(), qint64(walk.size()));
        // Ranks are counted from 1 and looked up by the offset where a match starts.
        for (size_t i = 0; i < walk.size(); ++i)
            QCOMPARE(tally->rank(compiled, utf8, walk[i].start), qint64(i + 1));
    }

    void finds_around_the_selection_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("text");
        // A caret without a selection is given as two equal offsets. The numbers in the rows carry
        // the suffix ll so that their type agrees with the qint64 columns.
        QTest::addColumn<qint64>("selection_start");
        QTest::addColumn<qint64>("selection_end");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("wrapped");

        const QString text = QStringLiteral("ab ab ab");
        // The match at 0-2 surrounds the caret but starts before it, so going forward the one at 3
        // is next.
        QTest::newRow("from the caret") << "ab" << "" << text << 1ll << 1ll << false << "3-5" << false;
        QTest::newRow("caret on a match") << "ab" << "" << text << 0ll << 0ll << false << "0-2"
                                          << false;
        // With a match selected the search goes on from the selection's end; starting from its
        // beginning would find the same match again.
        QTest::newRow("after the selection") << "ab" << "" << text << 0ll << 2ll << false << "3-5"
                                             << false;
        QTest::newRow("round the end") << "ab" << "" << text << 6ll << 8ll << false << "0-2"
                                       << true;
        // Backward, the selection's start is the limit.
        QTest::newRow("before the selection") << "ab" << "" << text << 6ll << 8ll << true << "3-5"
                                              << false;
        QTest::newRow("round the start") << "ab" << "" << text << 0ll << 2ll << true << "6-8"
                                         << true;
        // What counts is where a match starts: the one at 3-5 qualifies although it ends behind
        // the caret.
        QTest::newRow("backward from the caret") << "ab" << "" << text << 4ll << 4ll << true
                                                 << "3-5" << false;
        // The search goes all the way round and comes back to the selected match, which is
        // reported as wrapped.
        QTest::newRow("the only match, again") << "b" << "" << "abc" << 1ll << 2ll << false
                                               << "1-2" << true;
        QTest::newRow("the only match, again, backward") << "b" << "" << "abc" << 1ll << 2ll
                                                         << true << "1-2" << true;
        // The empty match at 0 is where the caret already stands. Returning it would keep Find
        // Next in the same place.
        QTest::newRow("past an empty match at the caret")
            << "^" << "r" << "ab\ncd" << 0ll << 0ll << false << "3-3" << false;
        // Nothing lies before offset 0, so the search goes round to the last line end, at 5.
        QTest::newRow("an empty match at the end, backward")
            << "$" << "r" << "ab\ncd" << 0ll << 0ll << true << "5-5" << true;
        QTest::newRow("none") << "x" << "" << text << 0ll << 0ll << false << "" << false;
    }

    void finds_around_the_selection()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, flags);
        QFETCH(QString, text);
        QFETCH(qint64, selection_start);
        QFETCH(qint64, selection_end);
        QFETCH(bool, backward);
        QFETCH(QString, expected);
        QFETCH(bool, wrapped);

        const std::string utf8 = text.toStdString();
        const std::optional<Found> found =
            find(Pattern(pattern, options_from(flags)), utf8, {selection_start, selection_end},
                 backward ? Direction::backward : Direction::forward);
        // No result turns into a null QString, which compares equal to the empty one in the "none"
        // row. Whether the search wrapped has meaning only when something was found.
        QCOMPARE(found ? ranges({found->match}) : QString(), expected);
        if (found)
            QCOMPARE(found->wrapped, wrapped);
    }

    // Backward over more text than a first look behind covers, on one long line and on many.
    void finds_far_behind_data()
    {
        QTest::addColumn<char>("filler");
        QTest::newRow("one line") << 'x';
        QTest::newRow("many lines") << '\n';
    }

    void finds_far_behind()
    {
        QFETCH(char, filler);
        // The filler is 3 << 20, or 3,145,728 bytes, so the second needle starts at 3,145,734.
        const std::string text = "needle" + std::string(3 << 20, filler) + "needle";
        // The same search with case ignored, with case matched and as a regular expression, since
        // all three must reach as far back.
        for (const QString &flags : {QString(), QStringLiteral("c"), QStringLiteral("r")}) {
            const Pattern pattern(QStringLiteral("needle"), options_from(flags));
            const qint64 last = qint64(text.size()) - 6;
            // Asking from the start of the last needle leaves that one out, so the search must
            // cross the whole filler to the first.
            QCOMPARE(ranges({*pattern.previous(text, last)}), QStringLiteral("0-6"));
            QVERIFY(!pattern.previous(text, 0));
            const std::optional<Found> found =
                find(pattern, text, {0, 6}, Direction::backward);
            // With the first needle selected there is nothing before it, so the search wraps to
            // the end of the text.
            QVERIFY(found && found->wrapped && found->match.start == last);
        }
    }

    void refuses_invalid_patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        // Compared with the beginning of the message only, so more detail may follow it.
        QTest::addColumn<QString>("error");

        QTest::newRow("open group") << "(ab" << "Missing )";
        QTest::newRow("close group") << "ab)" << "Unmatched )";
        QTest::newRow("open class") << "[ab" << "Missing ]";
        QTest::newRow("bad range") << "[z-a]" << "Invalid character range";
        QTest::newRow("nothing to repeat") << "*a" << "Nothing to repeat";
        QTest::newRow("bad count") << "a{2,1}" << "Invalid repetition count";
        QTest::newRow("trailing backslash") << "ab\\" << "Trailing backslash";
        QTest::newRow("bad escape") << "\\i" << "Invalid escape";
        QTest::newRow("single byte") << "a\\C" << "\\C is not supported";
        // Each count is modest by itself, but nested they ask for 100 * 100 * 100, a million
        // copies of the letter.
        QTest::newRow("repetition too large") << "((a{100}){100}){100}" << "Invalid repetition count";
    }

    void refuses_invalid_patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, error);

        // Holds several of the patterns as plain characters, such as "(ab" and "[ab". Had an
        // invalid expression been searched for as literal text, the checks below would find
        // matches.
        const std::string text = "ab)(ab [ab *a \\i";
        const Pattern compiled(pattern, Options{false, false, true});
        QVERIFY(!compiled.valid());
        QVERIFY2(compiled.error().startsWith(error), qPrintable(compiled.error()));
        // Keeps the message short even with the detail that may follow its beginning.
        QVERIFY(compiled.error().size() < 80);
        // An invalid pattern behaves as one without matches: searching, counting and replacing all
        // answer normally. The count is a tally of zero and not the missing tally that a stopped
        // count gives.
        QVERIFY(!compiled.next(text, 0));
        QVERIFY(!find(compiled, text, {0, 0}, Direction::backward));
        QCOMPARE(count(compiled, text, never_stop)->total(), qint64(0));
        QCOMPARE(replace_all(compiled, text, "x", 0).count, qint64(0));

        // The same characters without Regular Expression are plain text.
        const Pattern literal(pattern, Options{});
        QVERIFY(literal.valid());
        QVERIFY(literal.error().isEmpty());
    }

    void replaces_with_groups_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");

        const QString mail = QStringLiteral("(\\w+)@(\\w+)");
        QTest::newRow("groups") << mail << "r" << "\\2 at \\1" << "home at me";
        QTest::newRow("the whole match") << mail << "r" << "<\\0>" << "<me@home>";
        // A reference to a group that the pattern does not have is replaced by nothing, and is not
        // an error.
        QTest::newRow("a group that is not there") << mail << "r" << "[\\7]" << "[]";
        // Without the C++ escaping, the replacement is two backslashes, \n, \t and \q. The first
        // three become a backslash, a line end and a tab; the unknown \q stays as it was typed.
        QTest::newRow("backslash, line end and tab") << mail << "r" << "\\\\\\n\\t\\q"
                                                     << "\\\n\t\\q";
        // The optional x is not in the text, so its group is empty while the second one holds
        // "me".
        QTest::newRow("a group that did not take part")
            << "(x)?(me)" << "r" << "[\\1\\2]" << "[me]";
        // References and escapes are read only for a regular expression; here the backslashes come
        // out unchanged.
        QTest::newRow("literal pattern, literal replacement") << "me" << "" << "\\1\\\\"
                                                              << "\\1\\\\";
    }

    void replaces_with_groups()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, flags);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);

        const std::string text = "to me@home";
        const Pattern compiled(pattern, options_from(flags));
        const std::optional<Match> match = compiled.next(text, 0);
        QVERIFY(match);
        // Gives just the text that takes the match's place: "home at me", without the "to " that
        // stands before the match.
        QCOMPARE(QString::fromStdString(
                     compiled.replacement_for(text, *match, replacement.toStdString())),
                 expected);
    }

    void replaces_all_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<qint64>("caret");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qint64>("count");
        // Where the caret ends up, in bytes of the new text.
        QTest::addColumn<qint64>("position");

        QTest::newRow("caret between matches")
            << "cat" << "" << "cat and Cat." << "dog" << 4ll << "dog and dog." << 2ll << 4ll;
        // Both replacements lie before the caret and each makes the text two bytes longer: 5 + 2 +
        // 2 = 9.
        QTest::newRow("longer, caret at the end")
            << "a" << "c" << "a b a" << "xyz" << 5ll << "xyz b xyz" << 2ll << 9ll;
        // The text around the caret is gone, so it moves to where the match started, at 4.
        QTest::newRow("caret inside a match")
            << "hello" << "c" << "say hello" << "X" << 6ll << "say X" << 1ll << 4ll;
        // Changes behind the caret do not move it, even when they shorten the text.
        QTest::newRow("caret before the first match, to nothing")
            << "b" << "c" << "abcb" << "" << 0ll << "ac" << 2ll << 0ll;
        // The é takes two bytes, so the caret at 6 is at the end of the text. Each number gains
        // two angle brackets before it: 6 + 2 + 2 = 10.
        QTest::newRow("groups, multi-byte") << "(\\d+)" << "r" << "\u00E91b22" << "<\\1>" << 6ll
                                            << "\u00E9<1>b<22>" << 2ll << 10ll;
        // The second insertion falls exactly at the caret and pushes it along: 2 + 2 + 2 = 6.
        QTest::newRow("empty matches") << "^" << "r" << "a\nb" << "> " << 2ll << "> a\n> b"
                                       << 2ll << 6ll;
        QTest::newRow("whole words only") << "in" << "w" << "in inside IN" << "out" << 12ll
                                          << "out inside out" << 2ll << 14ll;
        QTest::newRow("none") << "z" << "" << "abc" << "y" << 2ll << "abc" << 0ll << 2ll;
    }

    void replaces_all()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, flags);
        QFETCH(QString, text);
        QFETCH(QString, replacement);
        QFETCH(qint64, caret);
        QFETCH(QString, expected);
        // Hides the count() function of the search within this test, where only the expected
        // number is needed.
        QFETCH(qint64, count);
        QFETCH(qint64, position);

        const std::string utf8 = text.toStdString();
        const Replaced replaced = replace_all(Pattern(pattern, options_from(flags)), utf8,
                                              replacement.toStdString(), caret);
        QCOMPARE(QString::fromStdString(applied(utf8, replaced)), expected);
        QCOMPARE(replaced.count, count);
        // The caret's place comes with the result, since the new text alone does not tell where it
        // belongs.
        QCOMPARE(replaced.position, position);
        // Made match by match, the edits come to the same.
        const Replacements found = replacements(Pattern(pattern, options_from(flags)), utf8,
                                                replacement.toStdString(), caret);
        QCOMPARE(QString::fromStdString(edited(utf8, found)), expected);
        QCOMPARE(found.count(), count);
        QCOMPARE(found.position, position);
    }

    // A buffer's two sides of its gap, split at every place: the same count as the text whole.
    void counts_a_text_in_two_pieces_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("text");

        QTest::newRow("case ignored") << "word" << "" << "Word word, wORD\nwords sword word";
        QTest::newRow("whole words") << "word" << "w" << "Word word, wORD\nwords sword word";
        // A count that began afresh at the split would pair the letters differently. Split after
        // byte 3, the second match is 2-4 and lies across the cut, while the second piece taken
        // alone would start with 3-5.
        QTest::newRow("self-overlapping") << "aa" << "c" << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        QTest::newRow("multi-byte") << "\u00E9\u4E2D" << "c" << "\u00E9\u4E2D\u00E9\u4E2Dx\u00E9\u4E2D";
        // The mathematical letter makes the word longer and the emoji does not, so the last two
        // "cat" count. Some splits fall inside these four-byte characters, where neither piece
        // alone shows what stands beside the word.
        QTest::newRow("whole words beside four-byte letters")
            << "cat" << "cw" << "\U0001D400cat cat\U0001D400 cat \U0001F600cat\U0001F600";
        QTest::newRow("one byte") << "x" << "c" << "xx\u00E9xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    }

    void counts_a_text_in_two_pieces()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, flags);
        QFETCH(QString, text);

        const Pattern compiled(pattern, options_from(flags));
        // The rows here are all of this kind: each match is as long as the pattern.
        QVERIFY(compiled.fixed_length());
        const std::string utf8 = text.toStdString();
        const std::vector<Match> walk = forward_walk(compiled, utf8);
        // Includes both ends, where one of the pieces is empty, and offsets in the middle of a
        // match or a character.
        for (size_t split = 0; split <= utf8.size(); ++split) {
            const std::string_view whole(utf8);
            const std::optional<Tally> tally =
                count(compiled, whole.substr(0, split), whole.substr(split), never_stop);
            QVERIFY(tally);
            QCOMPARE(tally->total(), qint64(walk.size()));
            // Ranks are asked for against the whole text, so the offsets in the tally must count
            // from its start and not from that of the second piece.
            for (size_t i = 0; i < walk.size(); ++i)
                QCOMPARE(tally->rank(compiled, utf8, walk[i].start), qint64(i + 1));
        }
    }

    void knows_which_patterns_have_a_fixed_length()
    {
        QVERIFY(Pattern(QStringLiteral("Ks\u00E9"), Options{true, true, false}).fixed_length());
        QVERIFY(Pattern(QStringLiteral("word"), Options{}).fixed_length());
        // Ignoring case, k also matches the three-byte Kelvin sign and s the two-byte long s. The
        // letters of "word" have no such partners, so that pattern keeps its length.
        QVERIFY(!Pattern(QStringLiteral("kiss"), Options{}).fixed_length());
        // The answer is no although É takes two bytes as well, so a no does not prove that the
        // lengths differ.
        QVERIFY(!Pattern(QStringLiteral("\u00E9"), Options{}).fixed_length());
        // An expression does not count as fixed even when it consists of plain letters only.
        QVERIFY(!Pattern(QStringLiteral("word"), Options{true, false, true}).fixed_length());
    }

    // Past the tally's first checkpoints, and stopped part way.
    void counts_and_ranks_many()
    {
        const qint64 matches = 3000;
        std::string text;
        std::vector<qint64> starts;
        for (int i = 0; i < matches; ++i) {
            starts.push_back(qint64(text.size()));
            // The entries are 5 and 6 bytes long in turn, so the starts are not evenly spaced and
            // have to be recorded.
            text += i % 2 ? "word, " : "Word\n";
        }
        const Pattern pattern(QStringLiteral("word"), Options{});
        const std::optional<Tally> tally = count(pattern, text, never_stop);
        QVERIFY(tally);
        QCOMPARE(tally->total(), matches);
        // The first and last match, and those on either side of 1024 and 2048, where a rank that
        // is off by one at a checkpoint would show.
        for (const int i : {0, 1, 1023, 1024, 1025, 2047, 2048, 2999}) {
            // The offset one byte earlier is on the separator before the match, or -1 for the
            // first match, and has the rank of the match that follows.
            const qint64 start = starts[size_t(i)];
            QCOMPARE(tally->rank(pattern, text, start), qint64(i + 1));
            // Between two matches: the one after.
            QCOMPARE(tally->rank(pattern, text, start - 1), qint64(i + 1));
        }
        // Zero means that no match starts at the offset or after it.
        QCOMPARE(tally->rank(pattern, text, qint64(text.size())), qint64(0));
        // In two pieces, across several slices of a scan, the checkpoints are the same.
        const std::string_view whole(text);
        // Each pair of entries takes 11 bytes, and 636 pairs and a "Word" line make 636 * 11 + 5 =
        // 7001. The cut therefore falls right at the start of a match, the one with index 1273.
        const std::optional<Tally> pieces =
            count(pattern, whole.substr(0, 7001), whole.substr(7001), never_stop);
        QCOMPARE(pieces->total(), matches);
        for (const int i : {0, 1023, 1024, 2048, 2999})
            QCOMPARE(pieces->rank(pattern, text, starts[size_t(i)]), qint64(i + 1));

        // The flag is set before the count begins. Both forms must then give no tally at all, not
        // one that covers part of the text.
        const std::atomic<bool> stop{true};
        QVERIFY(!count(pattern, text, stop));
        QVERIFY(!count(pattern, whole.substr(0, 7001), whole.substr(7001), stop));
    }

    // Backtracking engines take exponential time on this; the answer is simply no match.
    void nested_repetition_answers()
    {
        // The b at the end keeps "$" from holding after the letters a, so each way of dividing
        // them into groups fails.
        const std::string text = std::string(100000, 'a') + 'b';
        const Pattern pattern(QStringLiteral("(a+)+$"), Options{false, false, true});
        QVERIFY(!pattern.next(text, 0));
        QCOMPARE(count(pattern, text, never_stop)->total(), qint64(0));
    }
};

// These tests need no application object, so none is created. The moc output is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestSearch)
#include "test_search.moc"

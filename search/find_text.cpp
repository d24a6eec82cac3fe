// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/find_text.h"

namespace quillet::find {

namespace {

constexpr auto RANK_OF_TOTAL = "%1 of %2";
constexpr auto WRAP_AND_RANK = "%1, %2";
constexpr auto REPLACED = "Replaced %1";

} // namespace

QString grouped(qint64 number)
{
    const QString digits = QString::number(number < 0 ? -number : number);
    QString result;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: in 12408, at i = 2 with three
        // to go, giving 12,408. The test for i > 0 keeps 408 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += u',';
        result += digits.at(i);
    }
    return number < 0 ? u'-' + result : result;
}

QString found_text(Wrap wrap, qint64 rank, qint64 total)
{
    const QString wrapped = QLatin1String(wrap == Wrap::to_top      ? WRAPPED_TO_TOP
                                          : wrap == Wrap::to_bottom ? WRAPPED_TO_BOTTOM
                                                                    : "");
    // Tested before the rank is used, so an uncounted total never shows a number.
    if (total < 0)
        return wrapped;
    const QString place = QLatin1String(RANK_OF_TOTAL).arg(grouped(rank), grouped(total));
    // Both arguments go in at once, so neither inserted text is searched for placeholders.
    return wrapped.isEmpty() ? place : QLatin1String(WRAP_AND_RANK).arg(wrapped, place);
}

QString replaced_text(qint64 count)
{
    return QLatin1String(REPLACED).arg(grouped(count));
}

} // namespace quillet::find

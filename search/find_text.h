// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the find bar's result label says.
namespace quillet::find {

inline constexpr auto NO_MATCHES = "No matches";
inline constexpr auto WRAPPED_TO_TOP = "Wrapped to the top";
inline constexpr auto WRAPPED_TO_BOTTOM = "Wrapped to the bottom";
inline constexpr auto NO_MEMORY = "Not enough memory to replace";

// "12,408": digits in groups of three with commas, whatever the user's locale.
QString grouped(qint64 number);

// Which way a search went round the document's end to find its match.
enum class Wrap : int { none, to_top, to_bottom };

// "3 of 12,408", after "Wrapped to the top, " when it went round. `total` below 0: not
// counted yet, and the wrap alone is said (or nothing).
QString found_text(Wrap wrap, qint64 rank, qint64 total);

// "Replaced 12,408"
QString replaced_text(qint64 count);

} // namespace quillet::find

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Plain, slow statements of the UTF-8 rules, written apart from the decoder so that tests and
// fuzz targets can check it against them.

// The reading rules one step per sequence: CR LF and lone CR become LF, each maximal subpart
// of an ill-formed sequence becomes one U+FFFD. `replacements`, when given, gets their count.
QByteArray reference_decode(const QByteArray &raw, qint64 *replacements = nullptr);

// Code points in `text` when it is well-formed UTF-8 by the Unicode table of well-formed
// byte sequences; -1 when it is not.
qint64 count_well_formed(QByteArrayView text);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QColor;

// The WCAG contrast ratio of two colours, from 1 to 21: 4.5 or more reads as body text, 3 or
// more tells a control's parts apart.
double contrast(const QColor &a, const QColor &b);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Quillet's own Qt platform layer for Scintilla, in place of the Qt port's. The port's widget
// sources (ScintillaQt.cpp, ScintillaEditBase.cpp) include this header by the port's name and
// call the conversions below; everything else they reach goes through Scintilla's Platform.h.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Debugging.h"
#include "Geometry.h"
#include "ScintillaTypes.h"
#include "ScintillaMessages.h"
#include "Platform.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRectF>

namespace Scintilla::Internal {

// The codec name Qt knows a Scintilla character set by.
const char *CharacterSetID(Scintilla::CharacterSet characterSet);

inline QColor QColorFromColourRGBA(ColourRGBA colour)
{
    return QColor(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
}

inline QRect QRectFromPRect(PRectangle rc)
{
    return QRect(int(rc.left), int(rc.top), int(rc.Width()), int(rc.Height()));
}

inline QRectF QRectFFromPRect(PRectangle rc)
{
    return QRectF(rc.left, rc.top, rc.Width(), rc.Height());
}

inline PRectangle PRectFromQRect(QRect rect)
{
    return PRectangle(rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height());
}

inline Point PointFromQPoint(QPoint point)
{
    return Point(point.x(), point.y());
}

inline QPointF QPointFFromPoint(Point point)
{
    return QPointF(point.x, point.y);
}

} // namespace Scintilla::Internal

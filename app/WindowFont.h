// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

// The station's layout was drawn for an 8-point font 11 pixels high;
// Liberation Sans has the metrics of the common Windows sans fonts, so
// captions fit their controls at the sizes given.
inline QFont WindowFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

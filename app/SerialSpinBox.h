// SPDX-License-Identifier: GPL-3.0-or-later
// The serial number B3 B4 as receivers print it: always two digits, 00 to 99.
#pragma once

#include <QSpinBox>

class SerialSpinBox : public QSpinBox {
public:
    explicit SerialSpinBox(QWidget* parent = nullptr)
        : QSpinBox(parent)
    {
        setRange(0, 99);
    }

protected:
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

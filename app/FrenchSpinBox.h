// SPDX-License-Identifier: GPL-3.0-or-later
// A decimal field as a French operator types it: "0,5 %" is shown with the
// decimal comma, and "0,5" and "0.5" are both read as one half; a minus
// typed as the typographic sign (−) is a minus. A number out of the field's
// range is kept as typed until the field is left, then set to the nearest
// bound with a note beside the field, never changed silently (Qt's own
// spin box would drop the keystroke: "150" became "15").
#pragma once

#include <QDoubleSpinBox>
#include <QLocale>
#include <QToolTip>

#include <algorithm>

class FrenchDoubleSpinBox : public QDoubleSpinBox {
public:
    explicit FrenchDoubleSpinBox(QWidget* parent = nullptr)
        : QDoubleSpinBox(parent)
    {
        QLocale french(QLocale::French, QLocale::France);
        french.setNumberOptions(QLocale::OmitGroupSeparator);
        setLocale(french);
    }

    // What the field did with the last number typed out of its range, in
    // French; empty when none was.
    QString correction() const { return m_correction; }

    QValidator::State validate(QString& input, int& pos) const override
    {
        Normalise(input);
        const QValidator::State state = QDoubleSpinBox::validate(input, pos);
        if (state != QValidator::Invalid)
            return state;
        bool number = false;
        Number(input, &number);
        return number ? QValidator::Intermediate : QValidator::Invalid;
    }

    double valueFromText(const QString& text) const override
    {
        QString typed = text;
        Normalise(typed);
        return QDoubleSpinBox::valueFromText(typed);
    }

    void fixup(QString& input) const override
    {
        Normalise(input);
        bool number = false;
        const double typed = Number(input, &number);
        if (number && (typed < minimum() || typed > maximum())) {
            const double kept = std::clamp(typed, minimum(), maximum());
            m_correction = QStringLiteral("%1%4 est hors de la plage, de %2%4 à %3%4 : %5%4 retenu.")
                               .arg(locale().toString(typed), textFromValue(minimum()), textFromValue(maximum()),
                                    suffix(), textFromValue(kept));
            input = textFromValue(kept);
            QToolTip::showText(mapToGlobal(QPoint(0, height())), m_correction, const_cast<FrenchDoubleSpinBox*>(this));
            return;
        }
        QDoubleSpinBox::fixup(input);
    }

private:
    void Normalise(QString& input) const
    {
        input.replace(QLatin1Char('.'), QLatin1Char(','));
        input.replace(QChar(0x2212), locale().negativeSign());
    }

    // The number typed, without the prefix and the unit.
    double Number(QString text, bool* ok) const
    {
        if (!prefix().isEmpty() && text.startsWith(prefix()))
            text.remove(0, prefix().size());
        if (!suffix().isEmpty() && text.endsWith(suffix()))
            text.chop(suffix().size());
        return locale().toDouble(text.trimmed(), ok);
    }

    mutable QString m_correction;
};
